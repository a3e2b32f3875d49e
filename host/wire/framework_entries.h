// The entries every loaded object's framework gives it, by selector: how decode names the
// entries of an object whose own names it does not know. The seam's tests hold it to the
// object's module record.
#pragma once

#include <array>
#include <string_view>

namespace host::wire {

inline constexpr std::array<std::string_view, 8> kFrameworkEntries = {
    "InitEntry",
    "StartEntry",
    "StopEntry",
    "DestroyEntry",
    "SubjectControlEntry",
    "SubjectReadyEntry",
    "ObserverConnectEntry",
    "ObserverNotifyEntry",
};

}  // namespace host::wire
