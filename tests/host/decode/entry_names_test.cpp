// Entry names: a system object's from the system entry table, a loaded object's from its
// module's record, and the framework's names where nothing is given.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decode/decoded.h"
#include "wire/system_entries.h"

namespace {

using host::decode::DecodeContext;

TEST(EntryNamesTest, SystemObjectsAreNamedByTheTableAndLoadedOnesByWhatIsGiven) {
    DecodeContext context;
    for (const host::wire::SystemEntry& row : host::wire::kSystemEntries) {
        EXPECT_EQ(context.EntryNameOf(row.object, row.selector), std::string(row.name));
    }
    // A system object's missing selector must not fall back to the framework's names, which do
    // cover selector 5.
    EXPECT_EQ(context.EntryNameOf("VSystemLogger", 5), std::nullopt) << "no such entry";
    EXPECT_EQ(context.EntryNameOf("VObjectManager", 5), std::nullopt)
        << "it takes every selector, but has one entry";
    EXPECT_EQ(context.EntryNameOf("StanceDrill", 4), "SubjectControlEntry") << "the framework's";
    EXPECT_EQ(context.EntryNameOf("StanceDrill", 8), std::nullopt);

    // Once an object has a record, the record replaces the framework's names instead of adding to
    // them: selector 5 now gives nothing, though StanceDrill without a record would get a name for
    // it.
    context.loadedEntries["JointRecorder"] = {{4, "ConnectEntry"}};
    EXPECT_EQ(context.EntryNameOf("JointRecorder", 4), "ConnectEntry");
    EXPECT_EQ(context.EntryNameOf("JointRecorder", 5), std::nullopt);
    EXPECT_EQ(context.EntryNameOf("VSystemLogger", 4), "Log") << "the table still names its own";
    // The system table is asked before the loaded records, so an entry a capture's module claims
    // for VSystemLogger has no effect.
    context.loadedEntries["VSystemLogger"] = {{4, "Forged"}};
    EXPECT_EQ(context.EntryNameOf("VSystemLogger", 4), "Log") << "a record cannot rename it";
}

}  // namespace
