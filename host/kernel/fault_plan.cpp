#include "fault_plan.h"

namespace host {
namespace {
constexpr int32_t kGateClass = -1;
}

const char* GateName(Gate gate) {
    switch (gate) {
        case Gate::RuntimeSetUp:
            return "RuntimeSetUp";
        case Gate::RuntimeTearDown:
            return "RuntimeTearDown";
        case Gate::Call:
            return "Call";
        case Gate::DeleteMemoryBlock:
            return "DeleteMemoryBlock";
        case Gate::ExitFromEntry:
            return "ExitFromEntry";
        case Gate::FindObjectByName:
            return "FindObjectByName";
        case Gate::NewMemoryBlock:
            return "NewMemoryBlock";
        case Gate::Reply:
            return "Reply";
        case Gate::AbortObject:
            return "AbortObject";
        case Gate::Send:
            return "Send";
        case Gate::SendForReply:
            return "SendForReply";
        case Gate::GetMyObjectID:
            return "GetMyObjectID";
        case Gate::ExitFromPrologue:
            return "ExitFromPrologue";
        case Gate::NewSharedMemoryRegion:
            return "NewSharedMemoryRegion";
        case Gate::AllowToAttachMemoryRegion:
            return "AllowToAttachMemoryRegion";
        case Gate::AttachMemoryRegion:
            return "AttachMemoryRegion";
        case Gate::DetachMemoryRegion:
            return "DetachMemoryRegion";
        case Gate::DeleteSharedMemoryRegion:
            return "DeleteSharedMemoryRegion";
        case Gate::GetPageSize:
            return "GetPageSize";
    }
    return "?";
}

void FaultPlan::FailGate(ObjectId object, Gate gate, uint32_t use, int32_t status) {
    const auto number = static_cast<int32_t>(gate);
    failures_[{object, kGateClass, number, uses_[{object, kGateClass, number}] + use}] = status;
}

void FaultPlan::FailSystemCall(ObjectId object, int32_t callClass, int32_t function, uint32_t use,
                               int32_t status) {
    failures_[{object, callClass, function, uses_[{object, callClass, function}] + use}] = status;
}

void FaultPlan::FailNthCall(ObjectId object, uint64_t n, int32_t status) {
    nthFailures_[{object, n}] = status;
}

uint64_t FaultPlan::CallsOf(ObjectId object) const {
    const auto found = calls_.find(object);
    return found == calls_.end() ? 0 : found->second;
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
    const auto [object, callClass, number] = point;
    const uint64_t call = ++calls_[object];
    if (const auto nth = nthFailures_.find({object, call}); nth != nthFailures_.end()) {
        const int32_t status = nth->second;
        nthFailures_.erase(nth);
        return status;
    }
    if (failures_.empty()) {
        return std::nullopt;
    }
    const auto found = failures_.find({object, callClass, number, use});
    if (found == failures_.end()) {
        return std::nullopt;
    }
    const int32_t status = found->second;
    failures_.erase(found);
    return status;
}

}  // namespace host
