// Name utilities and the error translation: plain functions, no kernel needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rtsupport/file_names.h"
#include "rtsupport/fs_error.h"

namespace {

using rtsupport::ErrnoFromFsError;
using rtsupport::IsInvalidName;

// The set takes letters, digits, "/" and "." as well as the listed punctuation. An empty name
// passes because it has no character that could fail, so callers must not read a valid name as a
// non-empty one.
TEST(FileNamesTest, InvalidNamesAreThoseWithACharacterOutsideTheSet) {
    EXPECT_FALSE(IsInvalidName(""));
    EXPECT_FALSE(IsInvalidName("/data/Log_01.txt"));
    EXPECT_FALSE(IsInvalidName("$&#{}~%'()-@^`!_/."));
    EXPECT_TRUE(IsInvalidName("a b"));
    EXPECT_TRUE(IsInvalidName("tab\there"));
    EXPECT_TRUE(IsInvalidName("dir\\file"));
    EXPECT_TRUE(IsInvalidName("ends with *"));
    // These two bytes are the UTF-8 form of an accented letter; bytes above 0x7F count as outside
    // the set.
    EXPECT_TRUE(IsInvalidName("caf\xc3\xa9"));
}

TEST(FileNamesTest, NormalizePath) {
    // The result starts with a slash even for relative input, and ".." at the root stays there:
    // "a/b/../../.." adds two parts, removes both, and the third step up changes nothing. Three
    // dots are an ordinary name.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a//b/./c/../d/", "/a/b/d"},
        {"..", "/"},
        {"", "/"},
        {"/", "/"},
        {"///", "/"},
        {"/a/b", "/a/b"},
        {"a/..", "/"},
        {"../../x", "/x"},
        {"a/b/../../..", "/"},
        {"./a/./", "/a"},
        {"abc/de/..", "/abc"},
        {"...", "/..."},
    };
    for (const auto& c : cases) {
        // The output has room for exactly the input's length plus two bytes.
        std::string out(std::string(c.in).size() + 2, '#');
        rtsupport::NormalizePath(c.in, out.data());
        EXPECT_STREQ(out.c_str(), c.out) << "input \"" << c.in << "\"";
    }
}

TEST(FileNamesTest, CopyUpperCaseTurnsOnlyLowerCaseLetters) {
    char out[16] = {};
    // Filling the buffer with '#' removes the zero bytes, so the comparison can succeed only if
    // the function writes its own terminator.
    std::memset(out, '#', sizeof out);
    rtsupport::CopyUpperCase("ab/Cz_{~}09", out);
    EXPECT_STREQ(out, "AB/CZ_{~}09");
}

TEST(FileNamesTest, ErrnoFromFsError) {
    // Several codes share error 22, and the last group, including a negative and a very large
    // code, falls back to 5.
    const struct {
        int32_t code;
        int32_t error;
    } cases[] = {{0, 0},    {1, 13},  {3, 22}, {9, 22},   {10, 22}, {15, 22}, {4, 9},    {6, 17},
                 {12, 21},  {14, 24}, {16, 2}, {17, 135}, {18, 28}, {19, 20}, {21, 134}, {26, 30},
                 {28, 116}, {2, 5},   {7, 5},  {13, 5},   {27, 5},  {29, 5},  {-1, 5},   {1000, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(ErrnoFromFsError(c.code), c.error) << "code " << c.code;
    }
}

}  // namespace
