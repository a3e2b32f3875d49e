// Test faults: any gate or system call of any object fails on its n-th use with a chosen status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "kernel_status.h"
#include "runtime/kernel_gate_table.h"

namespace host {

class FaultPlan {
public:
    // `use` counts from 1: the first use after the plan is set up is use 1.
    void FailGate(ObjectId object, Gate gate, uint32_t use, int32_t status);
    void FailSystemCall(ObjectId object, int32_t callClass, int32_t function, uint32_t use,
                        int32_t status);

    // Counts one use; gives the status to fail with when this use is planned to fail.
    std::optional<int32_t> UseGate(ObjectId object, Gate gate);
    std::optional<int32_t> UseSystemCall(ObjectId object, int32_t callClass, int32_t function);

private:
    using Point = std::tuple<ObjectId, int32_t, int32_t>;  // object, class (-1 for gates), number
    std::optional<int32_t> Use(const Point& point);

    std::map<Point, uint32_t> uses_;
    std::map<std::tuple<ObjectId, int32_t, int32_t, uint32_t>, int32_t> failures_;
};

}  // namespace host
