// The object guide's code blocks are the real source: each block after an excerpt marker must be
// the text between the two `// [name]` lines of the file the marker names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "source_files.h"

namespace {

using docs_test::kRoot;
using docs_test::Read;

// The text between the two marker lines, or nothing when the file does not have both.
std::string Excerpt(const std::string& source, const std::string& name) {
    const std::string marker = "// [" + name + "]\n";
    const std::size_t first = source.find(marker);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t begin = first + marker.size();
    const std::size_t end = source.find(marker, begin);
    return end == std::string::npos ? std::string() : source.substr(begin, end - begin);
}

TEST(GuideExcerptsTest, EveryBlockIsTheSourceItNames) {
    const std::string guide = Read(kRoot / "docs/writing-an-object.md");
    const std::regex excerpt(R"(<!-- excerpt: ([^#]+)#([a-z-]+) -->\n```cpp\n)");
    int checked = 0;
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), excerpt);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        const std::size_t begin = static_cast<std::size_t>(match.position(0) + match.length(0));
        const std::size_t end = guide.find("```", begin);
        ASSERT_NE(end, std::string::npos) << match[1] << "#" << match[2];
        const std::string expected = Excerpt(Read(kRoot / match[1].str()), match[2]);
        EXPECT_FALSE(expected.empty()) << match[1] << " has no excerpt " << match[2];
        EXPECT_EQ(guide.substr(begin, end - begin), expected) << match[1] << "#" << match[2];
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no excerpt found in the guide";
}

}  // namespace
