// decode names an object's entries by the framework's list when the object's own names are not
// at hand: that list must be the one StanceDrill's module record carries.
#include <gtest/gtest.h>

#include <string_view>

#include "behavior/stance_drill_module.h"
#include "runtime/program.h"
#include "wire/framework_entries.h"

namespace {

TEST(FrameworkEntriesTest, AreTheNamesOfStanceDrillsModuleRecord) {
    const ObjectModule& module = StanceDrillModule();
    std::size_t count = 0;
    for (; module.entryTable[count].selector != kEntryTableEnd; ++count) {
        const int32_t selector = module.entryTable[count].selector;
        ASSERT_GE(selector, 0);
        ASSERT_LT(static_cast<std::size_t>(selector), host::wire::kFrameworkEntries.size());
        EXPECT_EQ(host::wire::kFrameworkEntries[static_cast<std::size_t>(selector)],
                  std::string_view(module.entryNames[count]))
            << "selector " << selector;
    }
    EXPECT_EQ(count, host::wire::kFrameworkEntries.size());
}

}  // namespace
