/*
 * Copies both words with memcpy, which needs no alignment, but only points at the body, so the
 * message must outlive the event.
 */
#include "lifecycle_event.h"

#include <cstring>

LifecycleEvent::LifecycleEvent(const void* message)
    : wordA_(0), body_(static_cast<const unsigned char*>(message) + 12), wordB_(0) {
    const auto* bytes = static_cast<const unsigned char*>(message);
    std::memcpy(&wordA_, bytes + 4, sizeof wordA_);
    std::memcpy(&wordB_, bytes + 8, sizeof wordB_);
}
