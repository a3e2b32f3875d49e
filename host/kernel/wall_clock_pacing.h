// Waiting for a wall-clock instant in real-time mode, a frame's time to within microseconds: the
// thread asks for the smallest timer slack, sleeps until shortly before the instant and then
// waits out the rest by reading the clock.
#pragma once

#include <chrono>

namespace host {

void WaitUntil(std::chrono::steady_clock::time_point due);

}  // namespace host
