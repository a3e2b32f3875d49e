#include "virtual_clock.h"

#include <algorithm>

#include "wall_clock_pacing.h"

namespace host {

int32_t VirtualClock::AddTimer(uint64_t periodMs, std::function<void()> tick) {
    const int32_t id = nextTimer_++;
    const uint64_t period = std::max<uint64_t>(periodMs, 1);
    timers_.push_back(Timer{id, nowMs_ + period, period, std::move(tick)});
    return id;
}

void VirtualClock::CancelTimer(int32_t timer) {
    if (const auto found = FindTimer(timer); found != timers_.end()) {
        timers_.erase(found);
    }
}

std::vector<VirtualClock::Timer>::iterator VirtualClock::FindTimer(int32_t timer) {
    // A plain walk: there are only a few timers.
    auto found = timers_.begin();
    while (found != timers_.end() && found->id != timer) {
        ++found;
    }
    return found;
}

bool VirtualClock::FireNext(uint64_t untilMs, const Pacing& pacing) {
    if (timers_.empty()) {
        return false;
    }
    // Strictly earlier only: on a tie the lower id, met first, stays the choice.
    auto next = timers_.begin();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->dueMs < next->dueMs) {
            next = it;
        }
    }
    if (next->dueMs > untilMs) {
        return false;
    }
    if (realTime_) {
        WaitUntil(pacing.wallStart + std::chrono::milliseconds(next->dueMs - pacing.virtualStart));
    }
    nowMs_ = next->dueMs;
    next->dueMs += next->periodMs;
    // The tick runs from here, moved out of its timer (a copy would cost every tick two calls of
    // its manager): it may cancel its own timer or add others, which can move the list. Its timer,
    // if still there, takes it back.
    const int32_t id = next->id;
    std::function<void()> tick = std::move(next->tick);
    tick();
    if (const auto firing = FindTimer(id); firing != timers_.end()) {
        firing->tick = std::move(tick);
    }
    return true;
}

}  // namespace host
