// What the subject's ready entry tells the behavior about one ready report: the reporting
// observer's notify entry and the kind of the report.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/service_entry.h"

class ReadyEvent {
  public:
    static constexpr int32_t kKindReady = 3;
    static constexpr int32_t kKindNotReady = 4;

    // Reads the kind at byte 4 and the observer's entry at bytes 8 to 15 of a ready message.
    explicit ReadyEvent(const void* message) {
        const auto* bytes = static_cast<const unsigned char*>(message);
        std::memcpy(&kind_, bytes + 4, sizeof kind_);
        std::memcpy(&observer_.objectId, bytes + 8, sizeof observer_.objectId);
        std::memcpy(&observer_.selector, bytes + 12, sizeof observer_.selector);
    }

    int32_t FirstWord() const { return firstWord_; }
    const ServiceEntry& ObserverEntry() const { return observer_; }
    bool IsReady() const { return kind_ == kKindReady; }
    bool IsNotReady() const { return kind_ == kKindNotReady; }

  private:
    int32_t firstWord_ = 0;
    ServiceEntry observer_;
    int32_t kind_ = 0;
};
