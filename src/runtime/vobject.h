#pragma once

#include <cstdint>

#include "lifecycle_event.h"
#include "service_entry.h"
#include "vstatus.h"

// Where the object base registers service entries and removes them on destroy: the service
// manager's proxy, installed by the platform layer when it is constructed.
class ServiceEntryRegistry {
  public:
    virtual VStatus RegisterServiceEntry(const ServiceEntry& entry, const char* name) = 0;
    virtual VStatus CleanUpServiceEntriesOf(int32_t objectId) = 0;

  protected:
    ~ServiceEntryRegistry() = default;
};

// Base of every loadable object: turns the kernel's four lifecycle events into the Do operations
// of the derived class and answers each event with the status it returned.
class VObject {
  public:
    VObject();
    virtual ~VObject();

    virtual VStatus DoInit(const LifecycleEvent& event);
    virtual VStatus DoStart(const LifecycleEvent& event);
    virtual VStatus DoStop(const LifecycleEvent& event);
    virtual VStatus DoDestroy(const LifecycleEvent& event);

    // Called by the lifecycle entries; each returns the result of Reply.
    int32_t Init(const LifecycleEvent& event);
    int32_t Start(const LifecycleEvent& event);
    int32_t Stop(const LifecycleEvent& event);
    int32_t Destroy(const LifecycleEvent& event);

    uint32_t ObjectId() const { return objectId_; }

    // Forwards to the object-wide service manager proxy; 29 (not found) while none is installed.
    static VStatus RegisterServiceEntry(const ServiceEntry& entry, const char* name);
    static void InstallServiceEntryRegistry(ServiceEntryRegistry* registry);

  private:
    int32_t ReplyWith(VStatus status);

    uint32_t objectId_;
};
