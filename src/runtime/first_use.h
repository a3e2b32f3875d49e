// State built the first time it is needed and destroyed at program end, so the next boot in the
// same process starts clean.
#pragma once

#include "runtime/program.h"
#include "runtime/static_instance.h"

template <auto& instance>
auto& BuiltOnFirstUse() {
    if (!instance.IsLive()) {
        instance.Construct();
        AtProgramEnd([] { instance.Destroy(); });
    }
    return *instance;
}
