// What a subject keeps for one connected observer: where to send, the unit parameters it asked
// for, its ready state and its queue of region references cut into units.
#pragma once

#include <cstdint>
#include <memory>

#include "connection_messages.h"
#include "runtime/service_entry.h"

class RCRegion;

enum ObserverReadyState : int32_t { ReadyPending = 0, ReadyGranted = 1, ReadyRefused = -1 };

struct ObserverRecord {
    // Ends a unit in the queue; a region entry is never null.
    static constexpr RCRegion* kUnitEnd = nullptr;

    ServiceEntry notifyEntry;
    uint32_t skip = 0;
    uint32_t minUnits = 1;
    uint32_t maxUnits = 1;
    int32_t readyState = ReadyPending;
    uint32_t queuedUnits = 0;
    uint32_t count = 0;
    uint32_t skipCounter = 0;
    std::unique_ptr<RCRegion*[]> queue;  // `capacity` entries, the first `count` in use
    uint32_t capacity = 0;
    int32_t level = LevelCurrent;

    // Regions of the unit that starts at `position` (up to its terminator or the open end).
    uint32_t UnitLength(uint32_t position) const {
        uint32_t length = 0;
        while (position + length < count && queue[position + length] != kUnitEnd) {
            ++length;
        }
        return length;
    }
    bool EndsWithTerminator() const { return count > 0 && queue[count - 1] == kUnitEnd; }
    // Ready, and at least its least number of units queued.
    bool HasUnitsToSend() const {
        return readyState == ReadyGranted && queuedUnits >= minUnits && count > 0;
    }
    // Removes the first `entries` entries; the rest move to the front in order.
    void RemoveFront(uint32_t entries) {
        for (uint32_t i = entries; i < count; ++i) {
            queue[i - entries] = queue[i];
        }
        count -= entries;
    }
};
