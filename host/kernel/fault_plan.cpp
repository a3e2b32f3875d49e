#include "fault_plan.h"

namespace host {
namespace {
constexpr int32_t kGateClass = -1;
}

void FaultPlan::FailGate(ObjectId object, Gate gate, uint32_t use, int32_t status) {
    const auto number = static_cast<int32_t>(gate);
    failures_[{object, kGateClass, number, uses_[{object, kGateClass, number}] + use}] = status;
}

void FaultPlan::FailSystemCall(ObjectId object, int32_t callClass, int32_t function, uint32_t use,
                               int32_t status) {
    failures_[{object, callClass, function, uses_[{object, callClass, function}] + use}] = status;
}

std::optional<int32_t> FaultPlan::UseGate(ObjectId object, Gate gate) {
    return Use({object, kGateClass, static_cast<int32_t>(gate)});
}

std::optional<int32_t> FaultPlan::UseSystemCall(ObjectId object, int32_t callClass,
                                                int32_t function) {
    return Use({object, callClass, function});
}

std::optional<int32_t> FaultPlan::Use(const Point& point) {
    const uint32_t use = ++uses_[point];
    if (failures_.empty()) {
        return std::nullopt;
    }
    const auto [object, callClass, number] = point;
    const auto found = failures_.find({object, callClass, number, use});
    if (found == failures_.end()) {
        return std::nullopt;
    }
    const int32_t status = found->second;
    failures_.erase(found);
    return status;
}

}  // namespace host
