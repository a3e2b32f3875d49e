/*
 * Makes chosen calls of chosen objects fail with a chosen status. The planning methods turn a
 * request into a countdown in one list; UseCounted, given each use, counts it for the object,
 * moves the matching countdowns on and hands back the status of one that ran out. A table of named
 * calls serves lookups by name or by class and number, and its order indexes the tally that
 * CountByName starts for one object.
 */
#include "fault_plan.h"

namespace host {
namespace {

constexpr int32_t GateNumber(Gate gate) {
    return static_cast<int32_t>(gate);
}

// Each name written once: the enumerator's or the constant's own.
// clang-format off
#define QUADSIM_GATE(name) NamedCall{#name, kGateCallClass, GateNumber(Gate::name)}
// The pasting makes (Console, ConsoleRead) into the name "ConsoleRead", the class kSysClassConsole
// and the number kSysConsoleRead.
#define QUADSIM_SYSTEM_CALL(callClass, name) NamedCall{#name, kSysClass##callClass, kSys##name}
// clang-format on
constexpr NamedCall kNamedCalls[] = {
    QUADSIM_GATE(RuntimeSetUp),
    QUADSIM_GATE(RuntimeTearDown),
    QUADSIM_GATE(Call),
    QUADSIM_GATE(DeleteMemoryBlock),
    QUADSIM_GATE(ExitFromEntry),
    QUADSIM_GATE(FindObjectByName),
    QUADSIM_GATE(NewMemoryBlock),
    QUADSIM_GATE(Reply),
    QUADSIM_GATE(AbortObject),
    QUADSIM_GATE(Send),
    QUADSIM_GATE(SendForReply),
    QUADSIM_GATE(GetMyObjectID),
    QUADSIM_GATE(ExitFromPrologue),
    QUADSIM_GATE(NewSharedMemoryRegion),
    QUADSIM_GATE(AllowToAttachMemoryRegion),
    QUADSIM_GATE(AttachMemoryRegion),
    QUADSIM_GATE(DetachMemoryRegion),
    QUADSIM_GATE(DeleteSharedMemoryRegion),
    QUADSIM_GATE(GetPageSize),
    QUADSIM_SYSTEM_CALL(Runtime, RegisterEntryTable),
    QUADSIM_SYSTEM_CALL(Runtime, EntryTableReady),
    QUADSIM_SYSTEM_CALL(Runtime, WaitReply),
    QUADSIM_SYSTEM_CALL(Console, ConsoleWrite),
    QUADSIM_SYSTEM_CALL(Console, ConsoleRead),
};
#undef QUADSIM_GATE
#undef QUADSIM_SYSTEM_CALL

// The pointer given is into kNamedCalls itself, so that UseCounted can work out the entry's index
// from it.
const NamedCall* FindCall(int32_t callClass, int32_t number) {
    for (const NamedCall& call : kNamedCalls) {
        if (call.callClass == callClass && call.number == number) {
            return &call;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const NamedCall> NamedCalls() {
    return kNamedCalls;
}

const NamedCall* FindNamedCall(std::string_view name) {
    for (const NamedCall& call : kNamedCalls) {
        if (call.name == name) {
            return &call;
        }
    }
    return nullptr;
}

const char* GateName(Gate gate) {
    const NamedCall* call = FindCall(kGateCallClass, static_cast<int32_t>(gate));
    return call != nullptr ? call->name.data() : "?";
}

// Uses are counted from the moment of planning: 1 fails the next use of this gate by the object.
void FaultPlan::FailGate(ObjectId object, Gate gate, uint32_t use, int32_t status) {
    Plan({object, kGateCallClass, static_cast<int32_t>(gate), use, status, false});
}

void FaultPlan::FailSystemCall(ObjectId object, int32_t callClass, int32_t function, uint32_t use,
                               int32_t status) {
    Plan({object, callClass, function, use, status, false});
}

// Here n counts from the object's first counted call, so the calls already made are taken off:
// with 3 done, n = 5 leaves a countdown of 2.
void FaultPlan::FailNthCall(ObjectId object, uint64_t n, int32_t status) {
    const uint64_t done = CallsOf(object);
    if (n > done) {  // a call already made cannot fail any more
        Plan({object, 0, 0, n - done, status, true});
    }
}

// Without a call, n is absolute as in FailNthCall; with one, it counts that call's uses from now
// on.
void FaultPlan::FailCall(ObjectId object, const NamedCall* call, uint64_t n, int32_t status) {
    if (call == nullptr) {
        FailNthCall(object, n, status);
    } else {
        Plan({object, call->callClass, call->number, n, status, false});
    }
}

// One object is tallied at a time: a second call switches to the new object and starts again from
// zero.
void FaultPlan::CountByName(ObjectId object) {
    byName_ = object;
    usesByName_.assign(std::size(kNamedCalls), 0);
    Bound();
}

// In the table's order, without the calls never used; a call the table does not name is not
// tallied.
std::vector<std::pair<std::string_view, uint64_t>> FaultPlan::UsesByName() const {
    std::vector<std::pair<std::string_view, uint64_t>> uses;
    for (std::size_t i = 0; i < usesByName_.size(); ++i) {
        if (usesByName_[i] != 0) {
            uses.emplace_back(kNamedCalls[i].name, usesByName_[i]);
        }
    }
    return uses;
}

void FaultPlan::Plan(const Planned& planned) {
    if (planned.remaining == 0) {
        return;  // use 0 comes before the first: it never happens
    }
    // The same use planned again takes the new status.
    for (Planned& other : planned_) {
        if (other.object == planned.object && other.anyCall == planned.anyCall &&
            other.callClass == planned.callClass && other.number == planned.number &&
            other.remaining == planned.remaining) {
            other.status = planned.status;
            return;
        }
    }
    planned_.push_back(planned);
    Bound();
}

// An object that has not been counted yet, or a negative id, has made 0 calls.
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
        calls_.resize(index + 1, 0);
    }
    // Counted even when nothing is planned, since FailNthCall needs the total later.
    ++calls_[index];
    if (object == byName_) {
        if (const NamedCall* call = FindCall(callClass, number)) {
            ++usesByName_[static_cast<std::size_t>(call - kNamedCalls)];
        }
    }
    if (planned_.empty()) {
        Bound();
        return std::nullopt;
    }
    // Every plan this use counts for moves on; an n-th call wins over a planned gate use.
    std::optional<int32_t> status;
    bool nth = false;
    for (auto it = planned_.begin(); it != planned_.end();) {
        const bool counts = it->object == object &&
                            (it->anyCall || (it->callClass == callClass && it->number == number));
        // Only a matching plan is decremented, and Plan keeps out zero, so the countdown cannot
        // wrap.
        if (counts && --it->remaining == 0) {
            if (!status || (it->anyCall && !nth)) {
                status = it->status;
                nth = it->anyCall;
            }
            // A plan fires once and is then gone, even when another plan's status wins on the same
            // use.
            it = planned_.erase(it);
        } else {
            ++it;
        }
    }
    Bound();
    return status;
}

}  // namespace host
