// The proxy to "VObjectManager": found by name, its service entry kept.
#pragma once

#include "runtime/program.h"
#include "runtime/service_entry.h"
#include "runtime/static_instance.h"
#include "system_object_proxy.h"

// Entry() does no lookup itself: it gives (-1, -1) until FindSystemObject() has succeeded, and
// again after a failed lookup.
class VObjectManagerProxy : public VSystemObjectProxy {
  public:
    static constexpr VStatus kNotFound = 29;
    static constexpr int32_t kSelector = 4;

    // Asks the kernel anew at each call, even when an entry is already kept, and returns kNotFound
    // on failure.
    VStatus FindSystemObject() override;
    const ServiceEntry& Entry() const { return entry_; }

  private:
    ServiceEntry entry_{-1, -1};
};

extern StaticInstance<VObjectManagerProxy> objectManagerProxy;

void ConstructObjectManagerProxy();
void DestroyObjectManagerProxy();
inline constexpr StaticStage kObjectManagerProxyStage{ConstructObjectManagerProxy,
                                                      DestroyObjectManagerProxy};
