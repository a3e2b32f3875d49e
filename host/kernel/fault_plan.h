// Test faults: any gate or system call of any object fails on its n-th use with a chosen status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "kernel_status.h"
#include "runtime/kernel_gate_table.h"

namespace host {

// The gate's name, for log lines ("gate 17 (Send)"); "?" for a number no gate has.
const char* GateName(Gate gate);

class FaultPlan {
  public:
    // `use` counts from 1: the first use after the plan is set up is use 1.
    void FailGate(ObjectId object, Gate gate, uint32_t use, int32_t status);
    void FailSystemCall(ObjectId object, int32_t callClass, int32_t function, uint32_t use,
                        int32_t status);
    // The object's n-th gate or system call of any kind, counted from 1 over every use the plan
    // counts (from the object's first call, not from when this is set up).
    void FailNthCall(ObjectId object, uint64_t n, int32_t status);
    // Every gate and system call use of the object counted so far.
    uint64_t CallsOf(ObjectId object) const;

    // Counts one use; gives the status to fail with when this use is planned to fail.
    std::optional<int32_t> UseGate(ObjectId object, Gate gate);
    std::optional<int32_t> UseSystemCall(ObjectId object, int32_t callClass, int32_t function);

  private:
    using Point = std::tuple<ObjectId, int32_t, int32_t>;  // object, class (-1 for gates), number
    std::optional<int32_t> Use(const Point& point);

    std::map<Point, uint32_t> uses_;
    std::map<std::tuple<ObjectId, int32_t, int32_t, uint32_t>, int32_t> failures_;
    std::map<ObjectId, uint64_t> calls_;
    std::map<std::pair<ObjectId, uint64_t>, int32_t> nthFailures_;
};

}  // namespace host
