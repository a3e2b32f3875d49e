/*
 * Counts the calls of each object and holds a list of planned failures, so that a chosen use can
 * be answered with a chosen status. The Fail methods turn each request into one Planned record and
 * hand it to Plan, which merges or stores it. A use is counted by the inline CountUnplanned when
 * it can be, and otherwise by UseCounted here, which also counts the plans down. Both paths rely
 * on unplannedBelow_, so code that changes the size of calls_ or the contents of planned_ must
 * call Bound() before the next use.
 */
#include "fault_plan.h"

namespace host {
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
    Plan({object, kGateClass, static_cast<int32_t>(gate), use, status, false});
}

void FaultPlan::FailSystemCall(ObjectId object, int32_t callClass, int32_t function, uint32_t use,
                               int32_t status) {
    Plan({object, callClass, function, use, status, false});
}

// n is absolute, while a plan counts down from now, so the calls already made are taken off: after
// 5 calls, n = 7 is stored as remaining 2 and the second call from now fails.
void FaultPlan::FailNthCall(ObjectId object, uint64_t n, int32_t status) {
    const uint64_t done = CallsOf(object);
    if (n > done) {  // a call already made cannot fail any more
        Plan({object, 0, 0, n - done, status, true});
    }
}

void FaultPlan::Plan(const Planned& planned) {
    if (planned.remaining == 0) {
        return;  // use 0 comes before the first: it never happens
    }
    // The same use planned again takes the new status.
    for (Planned& other : planned_) {
        // The comparison uses what is left of the countdown: a plan for use 3 that has seen one
        // use stands at 2, so it matches a new plan for use 2.
        if (other.object == planned.object && other.anyCall == planned.anyCall &&
            other.callClass == planned.callClass && other.number == planned.number &&
            other.remaining == planned.remaining) {
            other.status = planned.status;
            return;
        }
    }
    planned_.push_back(planned);
    // With a plan in the list the bound becomes 0, which sends every use to UseCounted; without
    // this the inline path would pass the planned use by.
    Bound();
}

uint64_t FaultPlan::CallsOf(ObjectId object) const {
    return object >= 0 && static_cast<std::size_t>(object) < calls_.size()
               ? calls_[static_cast<std::size_t>(object)]
               : 0;
}

std::optional<int32_t> FaultPlan::UseCounted(ObjectId object, int32_t callClass, int32_t number) {
    if (object < 0) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(object);
    if (index >= calls_.size()) {
        // Ids skipped on the way get a count of 0: a first use by object 4 in an empty table makes
        // five slots.
        calls_.resize(index + 1, 0);
    }
    ++calls_[index];
    if (planned_.empty()) {
        // The table may just have grown for a new id; raising the bound lets that object's next
        // use take the inline path.
        Bound();
        return std::nullopt;
    }
    // Every plan this use counts for moves on; an n-th call wins over a planned gate use.
    std::optional<int32_t> status;
    bool nth = false;
    for (auto it = planned_.begin(); it != planned_.end();) {
        const bool counts = it->object == object &&
                            (it->anyCall || (it->callClass == callClass && it->number == number));
        // The decrement stands behind `counts`, so plans for other objects or other functions keep
        // their countdown.
        if (counts && --it->remaining == 0) {
            if (!status || (it->anyCall && !nth)) {
                status = it->status;
                nth = it->anyCall;
            }
            // A plan fires once and is then removed; erase gives the next position, so the loop
            // must not step on as well.
            it = planned_.erase(it);
        } else {
            ++it;
        }
    }
    Bound();
    return status;
}

}  // namespace host
