#include "virtual_clock.h"

#include <algorithm>

#include "wall_clock_pacing.h"

namespace host {

int32_t VirtualClock::AddTimer(uint64_t periodMs, std::function<void()> tick) {
    const int32_t id = nextTimer_++;
    const uint64_t period = std::max<uint64_t>(periodMs, 1);
    timers_[id] = Timer{nowMs_ + period, period, std::move(tick)};
    return id;
}

void VirtualClock::CancelTimer(int32_t timer) {
    timers_.erase(timer);
}

bool VirtualClock::FireNext(uint64_t untilMs, const Pacing& pacing) {
    if (timers_.empty()) {
        return false;
    }
    // Strictly earlier only: on a tie the lower id, met first, stays the choice.
    auto next = timers_.begin();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.dueMs < next->second.dueMs) {
            next = it;
        }
    }
    if (next->second.dueMs > untilMs) {
        return false;
    }
    if (realTime_) {
        WaitUntil(pacing.wallStart +
                  std::chrono::milliseconds(next->second.dueMs - pacing.virtualStart));
    }
    nowMs_ = next->second.dueMs;
    next->second.dueMs += next->second.periodMs;
    // A copy: the tick may cancel its own timer.
    const std::function<void()> tick = next->second.tick;
    tick();
    return true;
}

}  // namespace host
