/*
 * Sends requests to "VServiceManager" through one shared path: Request() finds the object if its
 * id is still unknown, makes the call and returns the status from the reply. The public methods
 * only fill a request record and choose its code. Constructing the global proxy also installs it
 * as VObject's service entry registry.
 */
#include "service_manager_proxy.h"

#include "runtime/kernel_services.h"
#include "runtime/reply_record.h"
#include "system_log.h"

StaticInstance<VServiceManagerProxy> serviceManagerProxy;

VStatus VServiceManagerProxy::FindSystemObject() {
    // The id goes straight into objectId_; a failure leaves -1 there, which makes the next request
    // look again.
    return LookUp("VServiceManager", objectId_, kNotFound);
}

VStatus VServiceManagerProxy::Request(const char* operation, uint32_t code, const void* request,
                                      std::size_t size) {
    // Three outcomes share the return value: the lookup's failure, kVStatusNotDelivered when the
    // kernel call fails, or the service manager's own answer.
    if (const VStatus status = EnsureFound(objectId_)) {
        return status;
    }
    ReplyRecord reply;
    const int32_t result = kernel::Call(objectId_, code, request, size, &reply, sizeof reply);
    if (result != 0) {
        SystemLog(1, "%s : %s %d", operation, "Call() error", result);
        return kVStatusNotDelivered;
    }
    return reply.status;
}

VStatus VServiceManagerProxy::Connect() {
    // Connect and disconnect send the same 4-byte body; only the request code tells them apart.
    const ServiceConnectionRequest request;
    return Request("VServiceManagerProxy::Connect()", kConnectCode, &request, sizeof request);
}

VStatus VServiceManagerProxy::Disconnect() {
    const ServiceConnectionRequest request;
    return Request("VServiceManagerProxy::Disconnect()", kDisconnectCode, &request, sizeof request);
}

VStatus VServiceManagerProxy::RegisterServiceEntry(const ServiceEntry& entry, const char* name) {
    ServiceRegistrationRequest request;
    request.entry = entry;
    if (!CopyNameField(request.name, name)) {
        return kVStatusBadArgument;
    }
    return Request("VServiceManagerProxy::RegisterServiceEntry()", kRegisterServiceEntryCode,
                   &request, sizeof request);
}

VStatus VServiceManagerProxy::CleanUpServiceEntriesOf(int32_t objectId) {
    ServiceCleanUpRequest request;
    request.objectId = objectId;
    return Request("VServiceManagerProxy::CleanUpServiceEntriesOf()", kCleanUpServiceEntriesCode,
                   &request, sizeof request);
}

void ConstructServiceManagerProxy() {
    VObject::InstallServiceEntryRegistry(&serviceManagerProxy.Construct());
}

void DestroyServiceManagerProxy() {
    // Withdrawn before the proxy is destroyed, so that VObject is not left with a pointer to a
    // dead registry.
    VObject::InstallServiceEntryRegistry(nullptr);
    serviceManagerProxy.Destroy();
}
