/*
 * Looks "VObjectManager" up by name and joins the id found with a fixed selector to form the
 * service entry.
 */
#include "object_manager_proxy.h"

StaticInstance<VObjectManagerProxy> objectManagerProxy;

VStatus VObjectManagerProxy::FindSystemObject() {
    int32_t found = -1;
    const VStatus status = LookUp("VObjectManager", found, kNotFound);
    // A failed lookup also clears an entry found earlier.
    entry_ = status == kVStatusOK ? ServiceEntry{found, kSelector} : ServiceEntry{-1, -1};
    return status;
}

void ConstructObjectManagerProxy() {
    objectManagerProxy.Construct();
}
void DestroyObjectManagerProxy() {
    objectManagerProxy.Destroy();
}
