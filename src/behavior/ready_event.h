// What the subject's ready entry tells the behavior about one ready report: the reporting
// observer's notify entry and the kind of the report, read with the communication layer's own
// record of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comm/connection_messages.h"
#include "runtime/service_entry.h"

class ReadyEvent {
  public:
    // Only the report's head is read: its kind and the observer's entry.
    explicit ReadyEvent(const void* message) {
        const auto* bytes = static_cast<const unsigned char*>(message);
        std::memcpy(&kind_, bytes + offsetof(ReadyReport, kind), sizeof kind_);
        std::memcpy(&observer_, bytes + offsetof(ReadyReport, observerNotify), sizeof observer_);
    }

    const ServiceEntry& ObserverEntry() const { return observer_; }
    bool IsReady() const { return kind_ == KindReady; }
    bool IsNotReady() const { return kind_ == KindNotReady; }

  private:
    ServiceEntry observer_;
    int32_t kind_ = 0;
};
