// The system-call layer and the file system client against a scripted manager: what goes on the
// wire, and what the client makes of replies a sound manager never gives.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "booted_probe.h"
#include "rtsupport/system_calls.h"
#include "scripted_manager.h"

namespace {

// The most one request can move, so longer reads and writes are split at this size.
constexpr int kBufferSize = 16384;

// The manager is declared after the probe because it is built on the probe's kernel. Members are
// destroyed in reverse order, so it also goes first.
class FileClientTest : public testing::Test {
  protected:
    void SetUp() override { probe.Boot(); }
    std::vector<CapturedCall> Calls(uint32_t code) const {
        return probe.CallsTo(manager.Id(), code);
    }
    int OpenAnything() { return rtsupport::open("data.bin", O_RDWR); }

    BootedProbe probe;
    ScriptedManager manager{probe.Kernel()};
};

TEST_F(FileClientTest, ReadMovesWholeBuffersThenTheRest) {
    const int fd = OpenAnything();
    // Descriptors 0 to 2 are the console, so the manager's handle 0 becomes descriptor 3.
    ASSERT_EQ(fd, 3);
    // 32868 bytes need three requests: two full buffers and a rest of 100.
    std::vector<uint8_t> data(2 * kBufferSize + 100);
    ASSERT_EQ(rtsupport::read(fd, data.data(), static_cast<int>(data.size())),
              2 * kBufferSize + 100);
    const auto reads = Calls(3);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].bytes.size(), 12u);
    // The first word is the manager's handle 0 and not the descriptor 3. The last is the number of
    // bytes asked for.
    const int32_t expected[][3] = {{0, 0, kBufferSize}, {0, 0, kBufferSize}, {0, 0, 100}};
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].Word(0), expected[i][0]);
        EXPECT_EQ(reads[i].Word(4), expected[i][1]);
        EXPECT_EQ(reads[i].Word(8), expected[i][2]);
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The buffer size is a multiple of 256, so the expected pattern of byte values runs on
        // unbroken from one chunk to the next.
        ASSERT_EQ(data[i], static_cast<uint8_t>(i)) << "byte " << i;
    }
}

// The second of three transfers is answered as scripted.
TEST_F(FileClientTest, TheSecondReplyDecidesHowTheReadEnds) {
    // Each case holds the second reply as status and count, then the result and errno the caller
    // must see. A short count ends the read with what has arrived, 16384 + 50 bytes in the first
    // case. A bad status or an impossible count turns the whole read into -1, although the first
    // chunk was fine.
    const struct {
        std::vector<int32_t> reply;
        int result;
        int error;
    } cases[] = {
        {{0, 50}, kBufferSize + 50, 0},  // short: the loop stops, no third request
        {{0, 0}, kBufferSize, 0},        // end of file
        {{16, 0}, -1, 2},                // the manager's status
        {{0, -1}, -1, 5},                // a count no transfer can have
        {{0, kBufferSize + 1}, -1, 5},   // more than was asked for
    };
    for (const auto& c : cases) {
        const int fd = OpenAnything();
        // The capture keeps growing over all cases, so each one counts only the requests added
        // since this point.
        const std::size_t before = Calls(3).size();
        // Replies are used in the order they are queued: a full first transfer, then the case's
        // own.
        manager.Then(3, {0, kBufferSize});
        manager.Then(3, c.reply);
        // Room for exactly what is asked, and a guard the client must never reach.
        std::vector<uint8_t> data(2 * kBufferSize + 100 + 64, 0xee);
        errno = 0;
        EXPECT_EQ(rtsupport::read(fd, data.data(), 2 * kBufferSize + 100), c.result);
        EXPECT_EQ(errno, c.error);
        // The chunk's last byte is compared with its first: bytes count upwards, so 16383 places
        // later the value is 255 higher, modulo 256.
        EXPECT_EQ(Calls(3).size() - before, 2u);
        // The first transfer stays copied, whatever the second brought.
        EXPECT_EQ(data[kBufferSize - 1], static_cast<uint8_t>(data[0] + kBufferSize - 1));
        // The reply claiming 16385 bytes is the one that could lead to copying too much, and the
        // guard would show it.
        for (std::size_t i = 2 * kBufferSize + 100; i < data.size(); ++i) {
            ASSERT_EQ(data[i], 0xee) << "guard byte " << i << " overwritten";
        }
        rtsupport::close(fd);
    }
}

TEST_F(FileClientTest, WriteStagesEachChunkInTheTransferBuffer) {
    const int fd = OpenAnything();
    // 20000 bytes, which gives one full chunk and one of 3616.
    std::vector<uint8_t> data(kBufferSize + 3616);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    EXPECT_EQ(rtsupport::write(fd, data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    const auto writes = Calls(4);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Word(8), kBufferSize);
    EXPECT_EQ(writes[1].Word(8), 3616);
    // The manager holds the bytes of the latest write, so they are compared with the data from the
    // second chunk on.
    EXPECT_TRUE(
        std::equal(manager.Written().begin(), manager.Written().end(), data.begin() + kBufferSize));

    // The manager takes 100 of the first 16384 bytes. The client stops there and reports 100
    // instead of sending the rest.
    manager.Then(4, {0, 100});
    EXPECT_EQ(rtsupport::write(fd, data.data(), static_cast<int>(data.size())), 100);
    // Ten bytes are offered and 16385 reported as written. Such a count cannot be true and becomes
    // error 5.
    manager.Then(4, {0, kBufferSize + 1});
    errno = 0;
    EXPECT_EQ(rtsupport::write(fd, data.data(), 10), -1);
    EXPECT_EQ(errno, 5);
}

TEST_F(FileClientTest, BadArgumentsFailBeforeAnythingIsSent) {
    const int fd = OpenAnything();
    char byte = 0;
    // Unusable pointers and lengths give 22, negative descriptors 9.
    const struct {
        std::function<int()> call;
        int error;
    } cases[] = {
        {[&] { return rtsupport::read(fd, nullptr, 1); }, 22},
        {[&] { return rtsupport::write(fd, nullptr, 1); }, 22},
        {[&] { return rtsupport::read(fd, &byte, -1); }, 22},
        {[&] { return rtsupport::read(-1, &byte, 1); }, 9},
        {[&] { return rtsupport::write(-2, &byte, 1); }, 9},
        {[&] { return rtsupport::close(-4); }, 9},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, c.error);
    }
    // A length of zero succeeds at once, again without a request.
    EXPECT_EQ(rtsupport::read(fd, &byte, 0), 0);
    EXPECT_TRUE(Calls(3).empty());
    EXPECT_TRUE(Calls(4).empty());
}

TEST_F(FileClientTest, PathRulesAreAppliedBeforeAnythingIsSent) {
    // With its terminating zero a path of 127 characters fills the 128-byte path field exactly.
    const std::string longest(127, 'n');
    ASSERT_GE(rtsupport::open(longest.c_str(), O_RDONLY), 3);
    const auto opens = Calls(1);
    ASSERT_EQ(opens.size(), 1u);
    // The path field is followed by three words: the flags at 128, the buffer's region at 132 and
    // its size at 136.
    ASSERT_EQ(opens[0].bytes.size(), 140u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opens[0].bytes.data())), longest);
    EXPECT_EQ(opens[0].bytes[127], 0);
    EXPECT_NE(opens[0].Word(132), 0);  // the transfer buffer's region
    EXPECT_EQ(opens[0].Word(136), kBufferSize);

    // One character more leaves no room for the terminating zero.
    const std::string tooLong(128, 'n');
    const struct {
        const char* path;
        int error;
    } refused[] = {{tooLong.c_str(), 22}, {"a name", 22}, {"star*", 22}, {nullptr, 2}};
    // open and stat must refuse the same paths with the same errors: 22 for a path too long or
    // with a blank or an asterisk, 2 for a null pointer.
    for (const auto& r : refused) {
        struct stat st {};
        errno = 0;
        EXPECT_EQ(rtsupport::open(r.path, O_RDONLY), -1);
        EXPECT_EQ(errno, r.error);
        errno = 0;
        EXPECT_EQ(rtsupport::stat(r.path, &st), -1);
        EXPECT_EQ(errno, r.error);
    }
    // The one open request is still that of the longest path, so none of the refused ones was
    // sent.
    EXPECT_EQ(Calls(1).size(), 1u);
    EXPECT_TRUE(Calls(5).empty());
}

TEST_F(FileClientTest, OpenFlagsAreTranslatedForTheManager) {
    // The low two bits carry the access mode. Append is sent as 8, create as 0x100, truncate as
    // 0x200 and exclusive as 0x400, so write, create and truncate add up to 0x301. The host's own
    // flag values may differ, which is why they are translated and not passed on.
    const struct {
        int flags;
        int32_t sent;
    } cases[] = {
        {O_WRONLY | O_CREAT | O_TRUNC, 0x301},
        {O_RDONLY, 0},
        {O_RDWR | O_APPEND, 0xa},
        {O_WRONLY | O_CREAT | O_EXCL, 0x501},
        {O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0},  // nothing the manager knows of
        {O_ACCMODE, 3},                          // no valid access mode: left for a refusal
    };
    for (const auto& c : cases) {
        // The result is ignored because only the request counts. Each open adds one, so the last
        // captured call belongs to this case.
        rtsupport::open("f", c.flags);
        EXPECT_EQ(Calls(1).back().Word(128), c.sent) << "flags " << c.flags;
    }
}

TEST_F(FileClientTest, OpenRepliesTheClientCannotUse) {
    // The table covers the handles 0 to 31, so 32 is the first without a place.
    manager.Then(1, {0, 32});  // beyond the descriptor table
    errno = 0;
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), -1);
    EXPECT_EQ(errno, 24);
    // The manager has already opened the file. Without this close it would stay open, as the
    // caller never gets a descriptor for it. The request names the raw handle 32.
    ASSERT_EQ(Calls(2).size(), 1u);  // the file is given back at once
    EXPECT_EQ(Calls(2)[0].Word(0), 32);

    // The status says success but the handle is negative, so the reply is treated as an
    // input/output error.
    manager.Then(1, {0, -1});
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), -1);
    EXPECT_EQ(errno, 5);
    // A refusal by the manager is translated: its status 6 reaches the caller as errno 17.
    manager.Then(1, {6, 0});
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), -1);
    EXPECT_EQ(errno, 17);

    // The last handle with a place in the table: 31 + 3 gives descriptor 34.
    manager.Then(1, {0, 31});
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), 34);
}

TEST_F(FileClientTest, SeekAndCloseNameTheHandle) {
    const int fd = OpenAnything();
    manager.Then(6, {0, 77});
    EXPECT_EQ(rtsupport::lseek(fd, 5, SEEK_END), 77);
    ASSERT_EQ(Calls(6).size(), 1u);
    // Offset and origin travel unchanged behind the handle, and the position in the reply becomes
    // the result.
    EXPECT_EQ(Calls(6)[0].Word(4), 5);
    EXPECT_EQ(Calls(6)[0].Word(8), SEEK_END);
    manager.Then(6, {0, -7});  // success, yet no file has such a position
    errno = 0;
    EXPECT_EQ(rtsupport::lseek(fd, 0, SEEK_CUR), -1);
    EXPECT_EQ(errno, 5);
    // Here the manager itself refuses the seek. Its status 22 is not passed through but appears as
    // errno 5.
    manager.Then(6, {22, 0});
    EXPECT_EQ(rtsupport::lseek(fd, -5, SEEK_SET), -1);
    EXPECT_EQ(errno, 5);

    // Console descriptors are answered without the manager, so the close of 2 leaves no request
    // behind.
    EXPECT_EQ(rtsupport::lseek(1, 5, SEEK_SET), 0);
    EXPECT_EQ(rtsupport::close(2), 0);
    EXPECT_TRUE(Calls(2).empty());
    // A close is answered by a status alone. The manager's 4 becomes errno 9, and the request is
    // sent once, not repeated.
    manager.Then(2, {4});
    EXPECT_EQ(rtsupport::close(fd), -1);
    EXPECT_EQ(errno, 9);
    EXPECT_EQ(Calls(2).size(), 1u);
}

// The manager is missing at first, appears, then a Call to it fails.
TEST(FileClientChannelTest, TheChannelIsSetUpAgainAfterTheManagerWasGone) {
    BootedProbe probe;
    probe.Boot();
    errno = 0;
    // There is no manager to find yet, so the open fails with an input/output error and must not
    // settle that state for good.
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), -1);
    EXPECT_EQ(errno, 5);

    ScriptedManager manager(probe.Kernel());
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), 3);

    host::FaultPlan& faults = probe.Kernel().Faults();
    // The channel is in use when this Call fails. The open reports the error instead of trying
    // again by itself, and the next one has to set up the channel anew.
    faults.FailGate(probe.Id(), Gate::Call, 1, host::kUnknownObject);
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), -1);
    EXPECT_EQ(errno, 5);
    // The next request finds the manager and shares the buffer again: fail that sharing once.
    faults.FailGate(probe.Id(), Gate::AllowToAttachMemoryRegion, 1, host::kNotPermitted);
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), -1);
    EXPECT_EQ(errno, 5);
    EXPECT_EQ(rtsupport::open("f", O_RDONLY), 3);
    // Of five opens, two reached the manager. The others ended at the missing manager, the failed
    // Call and the failed sharing.
    EXPECT_EQ(probe.CallsTo(manager.Id(), 1).size(), 2u);
}

}  // namespace
