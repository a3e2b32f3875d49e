/*
 * Answers the kernel's lifecycle events: each entry runs the matching virtual Do operation and
 * sends its status back in a ReplyRecord through kernel::Reply. The base operations succeed
 * without doing anything, so a derived class overrides only those it needs. Service entries go
 * through one registry pointer that all objects share; it has to be installed before registration
 * can succeed.
 */
#include "vobject.h"

#include "kernel_services.h"
#include "reply_record.h"

namespace {

ServiceEntryRegistry* serviceEntryRegistry = nullptr;

constexpr VStatus kServiceManagerNotFound = 29;

}  // namespace

VObject::VObject() : objectId_(0xffffffffu) {
    // Stays -1 if the call writes no id, which leaves objectId_ at 0xffffffff.
    int32_t id = -1;
    kernel::GetMyObjectID(&id);
    objectId_ = static_cast<uint32_t>(id);
}

VObject::~VObject() = default;

VStatus VObject::DoInit(const LifecycleEvent&) {
    return kVStatusOK;
}
VStatus VObject::DoStart(const LifecycleEvent&) {
    return kVStatusOK;
}
VStatus VObject::DoStop(const LifecycleEvent&) {
    return kVStatusOK;
}
VStatus VObject::DoDestroy(const LifecycleEvent&) {
    return kVStatusOK;
}

int32_t VObject::ReplyWith(VStatus status) {
    ReplyRecord reply;
    reply.status = status;
    return kernel::Reply(&reply, sizeof reply);
}

int32_t VObject::Init(const LifecycleEvent& event) {
    return ReplyWith(DoInit(event));
}
int32_t VObject::Start(const LifecycleEvent& event) {
    return ReplyWith(DoStart(event));
}
int32_t VObject::Stop(const LifecycleEvent& event) {
    return ReplyWith(DoStop(event));
}

int32_t VObject::Destroy(const LifecycleEvent& event) {
    // The reply carries this status; the result of the cleanup below is dropped.
    const VStatus status = DoDestroy(event);
    // The object's service entries go before the kernel hears that it is destroyed.
    if (serviceEntryRegistry != nullptr) {
        serviceEntryRegistry->CleanUpServiceEntriesOf(static_cast<int32_t>(objectId_));
    }
    return ReplyWith(status);
}

VStatus VObject::RegisterServiceEntry(const ServiceEntry& entry, const char* name) {
    if (serviceEntryRegistry == nullptr) {
        return kServiceManagerNotFound;
    }
    return serviceEntryRegistry->RegisterServiceEntry(entry, name);
}

// The pointer is kept without ownership; null makes registration answer 29 again and lets Destroy
// skip the cleanup.
void VObject::InstallServiceEntryRegistry(ServiceEntryRegistry* registry) {
    serviceEntryRegistry = registry;
}
