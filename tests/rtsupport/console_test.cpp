// Descriptors 0 to 2: the kernel's console.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "booted_probe.h"
#include "rtsupport/system_calls.h"

namespace {

// The object is booted before each test body, and a fresh probe per test keeps console input and
// output apart.
class ConsoleTest : public testing::Test {
  protected:
    void SetUp() override { probe.Boot(); }
    // Characters handed out by single-character reads until the console gives nothing.
    std::string ReadAll(const std::string& input) {
        probe.ConsoleIn().str(input);
        // Reading to the end leaves the stream in its end-of-file state. Without this call the
        // next input would not be read.
        probe.ConsoleIn().clear();
        std::string got;
        char buffer[8] = {};
        // Eight characters are asked for and one comes back per read. A result of 0 or less ends
        // the loop.
        for (int result; (result = rtsupport::read(0, buffer, sizeof buffer)) > 0;) {
            EXPECT_EQ(result, 1);
            got += buffer[0];
        }
        return got;
    }

    BootedProbe probe;
};

TEST_F(ConsoleTest, LinesAreEditedWithBackspaceAndHandedOutOneCharacterPerRead) {
    // The backspace removes the b before the line is handed out.
    EXPECT_EQ(ReadAll("ab\bc\n"), "ac\n");
    // Backspaces at the start of a line have nothing to remove and are dropped.
    EXPECT_EQ(ReadAll("\b\bx\n"), "x\n");
    EXPECT_EQ(ReadAll("one\ntwo\n"), "one\ntwo\n");
    // Everything typed is erased and no line end follows, so the reader gets nothing.
    EXPECT_EQ(ReadAll("ab\b\b"), "");
    EXPECT_EQ(ReadAll("no line end"), "no line end");
    EXPECT_EQ(ReadAll(""), "");
    // A line longer than 256 characters is handed out in pieces, nothing lost.
    const std::string longLine = std::string(300, 'z') + "\n";
    EXPECT_EQ(ReadAll(longLine), longLine);
}

TEST_F(ConsoleTest, ReadsOfNothingTakeNothing) {
    probe.ConsoleIn().str("q\n");
    char c = 0;
    // Neither this read nor the refused one below may use up the q, which the last read still has
    // to find.
    EXPECT_EQ(rtsupport::read(0, &c, 0), 0);
    EXPECT_EQ(rtsupport::read(0, nullptr, 1), -1);
    EXPECT_EQ(errno, 22);
    EXPECT_EQ(rtsupport::read(0, &c, 1), 1);
    EXPECT_EQ(c, 'q');
}

TEST_F(ConsoleTest, WritesGoToTheConsoleAndTheConsoleIsACharacterDevice) {
    EXPECT_EQ(rtsupport::write(1, "hello\n", 6), 6);
    EXPECT_EQ(rtsupport::write(2, "err", 3), 3);
    EXPECT_EQ(probe.ConsoleOut(), "hello\nerr");
    // For 1 the pointer is null, for -1 the length is negative. Each fault alone must give error
    // 22.
    for (const int n : {1, -1}) {
        errno = 0;
        EXPECT_EQ(rtsupport::write(1, n > 0 ? nullptr : "x", n), -1);
        EXPECT_EQ(errno, 22);
    }
    // A null pointer is accepted when there is nothing to write.
    EXPECT_EQ(rtsupport::write(1, nullptr, 0), 0);
    EXPECT_EQ(probe.ConsoleOut(), "hello\nerr");
    EXPECT_EQ(probe.Log(), "");  // nothing reached the kernel to be refused

    struct stat st {};
    // A value set beforehand shows that fstat leaves the size alone, while mode 0x2000 marks a
    // character device.
    st.st_size = 1234;
    ASSERT_EQ(rtsupport::fstat(1, &st), 0);
    EXPECT_EQ(st.st_mode, 0x2000u);
    EXPECT_EQ(st.st_blksize, 1024);
    EXPECT_EQ(st.st_dev, 0u);
    EXPECT_EQ(st.st_ino, 0u);
    EXPECT_EQ(st.st_size, 1234);  // untouched
    // The console descriptors are answered on this side: seeking gives 0 whatever the offset, and
    // closing succeeds without effect on the file system manager.
    for (int fd = 0; fd < 3; ++fd) {
        EXPECT_EQ(rtsupport::isatty(fd), 1);
        EXPECT_EQ(rtsupport::lseek(fd, 10, 0), 0);
        EXPECT_EQ(rtsupport::close(fd), 0);
    }
    EXPECT_EQ(rtsupport::isatty(3), 0);
    EXPECT_EQ(rtsupport::isatty(-1), 0);
    EXPECT_EQ(probe.Log().find("FileSystemManager"), std::string::npos);
}

}  // namespace
