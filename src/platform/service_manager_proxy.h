// The proxy to "VServiceManager": registration and removal of service entries, connect and
// disconnect. Each request is one Call with an 8-byte reply preset to (2, 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/program.h"
#include "runtime/service_entry.h"
#include "runtime/static_instance.h"
#include "runtime/vobject.h"
#include "system_object_proxy.h"

struct ServiceRegistrationRequest {
    static constexpr int32_t kType = 9;
    int32_t type = kType;
    ServiceEntry entry;
    char name[kNameFieldSize] = {};
};
static_assert(sizeof(ServiceRegistrationRequest) == 140);
static_assert(offsetof(ServiceRegistrationRequest, name) == 12);
static_assert(offsetof(ServiceRegistrationRequest, entry) == 4);

struct ServiceCleanUpRequest {
    static constexpr int32_t kType = 4;
    int32_t type = kType;
    int32_t objectId = -1;
};
static_assert(sizeof(ServiceCleanUpRequest) == 8);
static_assert(offsetof(ServiceCleanUpRequest, objectId) == 4);

struct ServiceConnectionRequest {
    int32_t type = 0;
};
static_assert(sizeof(ServiceConnectionRequest) == 4);

enum ServiceManagerRequestCode : uint32_t {
    kRegisterServiceEntryCode = 4,
    kCleanUpServiceEntriesCode = 5,
    kConnectCode = 6,
    kDisconnectCode = 7,
};

class VServiceManagerProxy : public VSystemObjectProxy, public ServiceEntryRegistry {
  public:
    static constexpr VStatus kNotFound = 29;

    VStatus FindSystemObject() override;

    VStatus Connect();
    VStatus Disconnect();
    // A missing name or one of 128 characters or more is refused with 4; nothing is sent.
    VStatus RegisterServiceEntry(const ServiceEntry& entry, const char* name) override;
    VStatus CleanUpServiceEntriesOf(int32_t objectId) override;

    int32_t ObjectId() const { return objectId_; }

  private:
    VStatus Request(const char* operation, uint32_t code, const void* request, std::size_t size);

    int32_t objectId_ = -1;
};

extern StaticInstance<VServiceManagerProxy> serviceManagerProxy;

// Constructing it makes it the object base's service entry registry; destroying it withdraws it.
void ConstructServiceManagerProxy();
void DestroyServiceManagerProxy();
inline constexpr StaticStage kServiceManagerProxyStage{ConstructServiceManagerProxy,
                                                       DestroyServiceManagerProxy};
