// decode reads any input in bounded memory, says what it cannot read, and prints nothing from the
// capture that a terminal would take as a control.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "decode/decode_command.h"

namespace {

using host::decode::kMaxCaptureLine;

// Whole captures go in and come back as one string, so a case can compare the complete output,
// including the order of reports and records.
std::string DecodedText(const std::string& capture) {
    std::istringstream in(capture);
    std::ostringstream out;
    host::decode::DecodeStream(in, host::decode::DecodeSettings{}, out);
    return out.str();
}

TEST(DecodeBoundsTest, ALineLongerThanACaptureCanHoldIsReportedAndTheRestDecodes) {
    const std::string object = R"({"event":"object","oid":3,"name":"VSystemLogger"})";
    const std::string tooLong =
        "line 2: longer than " + std::to_string(kMaxCaptureLine) + " bytes\n";
    struct Case {
        std::string capture;
        std::string text;
    };
    // The first case puts a good record after the overlong line, to show that reading picks up
    // again at the next newline. The last has no newline at all: three times the limit must still
    // give one report, not one for each limit's worth of bytes.
    const Case cases[] = {
        {object + "\n" + std::string(kMaxCaptureLine + 1, 'x') + "\n" + object + "\n",
         "object 3 VSystemLogger\n" + tooLong + "object 3 VSystemLogger\n"},
        // The longest line kept is read, and found not to be a record.
        {object + "\n" + std::string(kMaxCaptureLine, 'x') + "\n",
         "object 3 VSystemLogger\nline 2: not a JSON object: " + std::string(kMaxCaptureLine, 'x') +
             "\n"},
        {object + "\n" + std::string(3 * kMaxCaptureLine, '{'),  // cut off inside the line
         "object 3 VSystemLogger\n" + tooLong},
    };
    // A failure shows the capture's size instead of its text, which would flood the log.
    for (const Case& c : cases) {
        EXPECT_EQ(DecodedText(c.capture), c.text) << c.capture.size();
    }
}

TEST(DecodeBoundsTest, ControlCharactersFromTheCaptureAreEscapedInText) {
    // The parser turns the escapes in the name into a real newline, ESC and U+009B. Printed raw,
    // that newline would start a line looking like a record for object 4.
    EXPECT_EQ(DecodedText(R"({"event":"object","oid":3,"name":"A\nobject 4 Forged\u001b[2J\u009b"})"
                          "\n"
                          "\x01\x7f garbage\n"),
              "object 3 A\\x0aobject 4 Forged\\x1b[2J\\u009b\n"
              "line 2: not a JSON object: \\x01\\x7f garbage\n");
}

TEST(DecodeBoundsTest, WhatCannotBeReadIsAnErrorNotAnEmptySuccess) {
    // The process id in the name keeps test runs at the same time from sharing a directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("decode_bounds_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        std::string file;
        const char* says;
    };
    const Case cases[] = {
        {dir.string(), "Is a directory"},
        {(dir / "missing").string(), "No such file"},
        {"/proc/self/mem", "failed"},  // opens, but a read at offset 0 fails
    };
    for (const Case& c : cases) {
        host::decode::DecodeSettings settings;
        settings.file = c.file;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(host::decode::RunDecode(settings, out, err), 1) << c.file;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << c.file << ": " << err.str();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
