// Where two texts part: the first line that differs, shown from both sides, so that a failed
// comparison of whole outputs says what changed and not only that something did.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

namespace test_support {

// Empty when the texts are equal.
inline std::string FirstDifference(std::string_view expected, std::string_view got) {
    if (expected == got) {
        return {};
    }
    std::size_t line = 1;
    std::size_t at = 0;
    while (true) {
        const std::size_t expectedEnd = expected.find('\n', at);
        const std::size_t gotEnd = got.find('\n', at);
        const std::string_view want = expected.substr(at, expectedEnd - at);
        const std::string_view have = got.substr(at, gotEnd - at);
        if (want != have || expectedEnd != gotEnd || expectedEnd == std::string_view::npos) {
            std::ostringstream text;
            text << "line " << line << " differs:\n  expected: "
                 << (at == expected.size() ? "(end of text)" : std::string(want))
                 << "\n  got:      " << (at == got.size() ? "(end of text)" : std::string(have));
            return text.str();
        }
        at = expectedEnd + 1;
        ++line;
    }
}

}  // namespace test_support
