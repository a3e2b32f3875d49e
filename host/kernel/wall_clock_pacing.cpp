#include "wall_clock_pacing.h"

#include <sys/prctl.h>

#include <thread>

namespace host {
namespace {

// A sleep wakes up to this much late on a busy machine; the rest is waited precisely.
constexpr auto kWakeUpMargin = std::chrono::microseconds(200);

void AskForLowTimerSlack() {
    // The default slack of 50 µs would be added to every wake-up; 1 ns is the least there is.
    thread_local const bool asked = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)asked;
}

}  // namespace

void WaitUntil(std::chrono::steady_clock::time_point due) {
    AskForLowTimerSlack();
    if (due - std::chrono::steady_clock::now() > kWakeUpMargin) {
        std::this_thread::sleep_until(due - kWakeUpMargin);
    }
    // A spin of at most the margin: yielding could hand the processor away for much longer.
    while (std::chrono::steady_clock::now() < due) {
    }
}

}  // namespace host
