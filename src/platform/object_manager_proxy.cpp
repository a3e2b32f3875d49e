#include "object_manager_proxy.h"

#include "runtime/kernel_services.h"

StaticInstance<VObjectManagerProxy> objectManagerProxy;

VStatus VObjectManagerProxy::FindSystemObject() {
    int32_t found = -1;
    if (kernel::FindObjectByName("VObjectManager", &found) != 0) {
        entry_ = {-1, -1};
        return kNotFound;
    }
    entry_ = {found, kSelector};
    return kVStatusOK;
}

void ConstructObjectManagerProxy() {
    objectManagerProxy.Construct();
}
void DestroyObjectManagerProxy() {
    objectManagerProxy.Destroy();
}
