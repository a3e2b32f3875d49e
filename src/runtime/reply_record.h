#pragma once

#include <cstddef>
#include <cstdint>

#include "vstatus.h"

// The 8-byte answer to a request made with Call and to a lifecycle event.
struct ReplyRecord {
    int32_t tag = kTag;
    VStatus status = kPresetStatus;

    static constexpr int32_t kTag = 2;
    // Callers preset the status, so an answer that leaves it unwritten reads as 1.
    static constexpr VStatus kPresetStatus = 1;
};
static_assert(sizeof(ReplyRecord) == 8);
static_assert(offsetof(ReplyRecord, status) == 4);
