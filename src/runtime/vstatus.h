#pragma once

#include <cstdint>

// Status of a platform operation; 0 is success.
using VStatus = int32_t;

inline constexpr VStatus kVStatusOK = 0;
