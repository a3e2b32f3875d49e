#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace host::sim {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
    if (interrupted.exchange(true)) {
        _exit(kExitInterrupted);  // asked twice: the person wants out now
    }
}

}  // namespace

const std::atomic<bool>& StopOnInterrupt() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(SIGINT, &action, nullptr) == 0 &&
               sigaction(SIGTERM, &action, nullptr) == 0;
    }();
    (void)installed;  // without handlers a signal ends the run as it always did
    return interrupted;
}

}  // namespace host::sim
