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
    std::erase_if(timers_, [timer](const Timer& t) { return t.id == timer; });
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
    // A copy: the tick may cancel its own timer or add others.
    const std::function<void()> tick = next->tick;
    tick();
    return true;
}

}  // namespace host
