/*
 * Decides whether an observer is joined to a subject: pairs that Add stored are looked up first,
 * then one built-in rule covers command vector subjects.
 */
#include "connection_table.h"

#include "wire/connection_records.h"

namespace host::sysobjects {
namespace {

// Strictly less: a name of 127 bytes fits the 128-byte field, one of 128 does not.
bool FitsNameField(std::string_view name) {
    return name.size() < wire::kNameField;
}

}  // namespace

bool ConnectionTable::Add(std::string_view subject, std::string_view observer) {
    if (!IsSubject(subject) || !IsObserver(observer) || !FitsNameField(subject) ||
        !FitsNameField(observer)) {
        return false;
    }
    // Adding a stored pair again changes nothing and still gives true.
    pairs_.emplace(subject, observer);
    return true;
}

bool ConnectionTable::Connects(std::string_view subject, std::string_view observer) const {
    if (pairs_.contains(std::pair<std::string, std::string>(subject, observer))) {
        return true;
    }
    const auto keptApart = [](std::string_view name) {
        return name.find(kDoNotConnect) != std::string_view::npos;
    };
    return observer == kEffectorObserver && subject.ends_with(kCommandVectorSubjectSuffix) &&
           !keptApart(subject) && !keptApart(observer);
}

}  // namespace host::sysobjects
