// Virtual time and the periodic timers that drive it. Time only moves when nothing is left to
// deliver: it jumps to the next timer that is due, optionally paced to the wall clock.
//
// Tie rule: of timers due at the same virtual time, the one added first (lowest id) fires first.
// A firing timer is rescheduled one period later before its tick runs, and the kernel delivers
// everything a tick queued before the next timer fires, even one due at that same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace host {

class VirtualClock {
  public:
    uint64_t NowMs() const { return nowMs_; }
    void SetRealTime(bool on) { realTime_ = on; }

    // A periodic timer; its first tick is one period from now. A period of 0 counts as 1.
    int32_t AddTimer(uint64_t periodMs, std::function<void()> tick);
    void CancelTimer(int32_t timer);

    // Where a run started on both clocks, so pacing does not drift over ticks.
    struct Pacing {
        std::chrono::steady_clock::time_point wallStart;
        uint64_t virtualStart;
    };
    Pacing StartPacing() const { return {std::chrono::steady_clock::now(), nowMs_}; }

    // Moves time to the next due timer and runs its tick; false when no timer is left or the
    // next one is due after `untilMs`. Not from inside a tick: while it runs, its timer is without
    // it.
    bool FireNext(uint64_t untilMs, const Pacing& pacing);

  private:
    struct Timer {
        int32_t id;
        uint64_t dueMs;
        uint64_t periodMs;
        std::function<void()> tick;
    };

    // The timer with id `timer`, or end().
    std::vector<Timer>::iterator FindTimer(int32_t timer);

    // In id order, which is also the tie order; a flat list, as a run has only a few timers and
    // adds and cancels one per command vector.
    std::vector<Timer> timers_;
    int32_t nextTimer_ = 1;
    uint64_t nowMs_ = 0;
    bool realTime_ = false;
};

}  // namespace host
