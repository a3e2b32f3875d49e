// A target's own invariant: when it does not hold, the target says which, under its program's
// name, and aborts, so that the fuzzer keeps the input.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
        std::abort();
    }
}

}  // namespace fuzz
