// What the subject's ready entry tells the behavior about one ready report: the reporting
// observer's notify entry and the kind of the report, read with the communication layer's own
// record of it.
#pragma once

#include <cstdint>

#include "comm/connection_messages.h"
#include "runtime/service_entry.h"

class ReadyEvent {
  public:
    // Either level's report will do: both start with the same type, kind and observer's entry.
    explicit ReadyEvent(const void* message) : ReadyEvent(ReadRecord<ReadyReport>(message)) {}

    const ServiceEntry& ObserverEntry() const { return observer_; }
    bool IsReady() const { return kind_ == KindReady; }
    bool IsNotReady() const { return kind_ == KindNotReady; }

  private:
    explicit ReadyEvent(const ReadyReport& report)
        : observer_(report.observerNotify), kind_(report.kind) {}

    ServiceEntry observer_;
    int32_t kind_ = 0;
};
