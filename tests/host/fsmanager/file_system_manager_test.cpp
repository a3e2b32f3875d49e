// The file system manager as another object sees it: raw requests from a built-in peer that owns
// a transfer buffer, against a sandbox directory with things outside it worth protecting.
#include "fsmanager/file_system_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "booted_probe.h"
#include "kernel/kernel.h"

namespace {

namespace fs = host::fs;

// Each peer's region has this size, and each open names it as its buffer size unless a test
// changes the field. So kBufferSize + 1, or 16385, is the smallest count that overruns both.
constexpr uint32_t kBufferSize = 16384;

// A kernel, one built-in peer with a mapped region, and the manager under test over a fresh
// directory. The manager is a member, so it is built before the constructor's body runs: anything
// it logs while being built comes before SetLog and is not in log. No code here creates root, yet
// tests write into it straight away, so they rely on the manager's construction to have made it.
class FileSystemManagerTest : public testing::Test {
  protected:
    // Inside the parentheses the name means the parameter, while the initialiser of manager reads
    // the member. The member is declared first so that it is already set by then.
    explicit FileSystemManagerTest(fs::Resolution resolution = fs::Resolution::kKernel)
        : resolution(resolution) {
        kernel.SetLog(&log);
        peer = AddPeer(peerObject, &buffer);
    }

    // Registers the object, gives it a region of its own and attaches it, leaving the mapped
    // address in *base. The region's id is kept under the peer's id, which is where OpenRequestFor
    // looks it up, so a peer made any other way would have no region to name.
    host::ObjectId AddPeer(host::CallbackObject& object, unsigned char** base) {
        const host::ObjectId id = kernel.AddBuiltin("Peer", object);
        void* mapped = nullptr;
        kernel.NewSharedMemoryRegion(id, kBufferSize, 2, &regionOf[id], &mapped);
        kernel.AllowToAttachMemoryRegion(id, regionOf[id], 2);
        *base = static_cast<unsigned char*>(mapped);
        return id;
    }

    // One request as raw bytes; the reply as the manager left it.
    template <typename Reply>
    Reply Ask(uint32_t code, const void* request, std::size_t size, host::ObjectId from = 0) {
        // Filled with 0x55 so that a field the manager leaves unwritten reads as 0x55555555.
        // Several tests expect 0, for a first handle or for isDirectory, and a zeroed reply would
        // let them pass by accident.
        Reply reply{};
        std::memset(&reply, 0x55, sizeof reply);
        // The 0 expected here only says that the call itself went through; the manager's verdict
        // is the status inside the reply. A from of 0 stands for the fixture's own peer, because a
        // default argument cannot name a member.
        EXPECT_EQ(kernel.Call(from == 0 ? peer : from, manager.Id(), code, request, size, &reply,
                              sizeof reply),
                  0);
        return reply;
    }
    // Builds a valid request, which the tests for bad input then spoil in one field. At most one
    // byte less than the path array is copied into zeroed memory, so the path is terminated and a
    // longer one is cut short.
    fs::OpenRequest OpenRequestFor(const std::string& path, int32_t flags,
                                   host::ObjectId from = 0) {
        fs::OpenRequest request{};
        std::strncpy(request.path, path.c_str(), sizeof request.path - 1);
        request.flags = flags;
        // The region must belong to the object that will send the request. Pass the same from here
        // and to Ask, or the manager sees a region the sender cannot use.
        request.regionId = regionOf[from == 0 ? peer : from];
        request.bufferSize = kBufferSize;
        return request;
    }
    fs::OpenReply Open(const std::string& path, int32_t flags, host::ObjectId from = 0) {
        const fs::OpenRequest request = OpenRequestFor(path, flags, from);
        return Ask<fs::OpenReply>(fs::kOpen, &request, sizeof request, from);
    }
    fs::StatReply Stat(const std::string& path) {
        fs::StatRequest request{};
        std::strncpy(request.path, path.c_str(), sizeof request.path - 1);
        return Ask<fs::StatReply>(fs::kStat, &request, sizeof request);
    }
    fs::TransferReply Transfer(uint32_t code, int32_t handle, uint32_t count,
                               host::ObjectId from = 0) {
        // The middle word has to be 0: the test of malformed requests sends 1 there and is
        // refused.
        const fs::TransferRequest request{handle, 0, count};
        return Ask<fs::TransferReply>(code, &request, sizeof request, from);
    }
    fs::SeekReply Seek(int32_t handle, int32_t offset, int32_t whence) {
        const fs::SeekRequest request{handle, offset, whence};
        return Ask<fs::SeekReply>(fs::kSeek, &request, sizeof request);
    }
    int32_t Close(int32_t handle, host::ObjectId from = 0) {
        const fs::CloseRequest request{handle};
        return Ask<fs::CloseReply>(fs::kClose, &request, sizeof request, from).status;
    }
    // Tests take this count before and after a request, to show that it logged exactly one line or
    // none.
    std::size_t LogLines() const {
        const std::string text = log.str();
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // The order of these members matters: root needs dir, and manager needs kernel, root and
    // resolution. As the last one declared, manager is also the first destroyed, while the kernel
    // it refers to still exists.
    fs::Resolution resolution;
    TemporaryDirectory dir;
    std::filesystem::path root = dir.Path() / "sandbox";
    std::filesystem::path outside = dir.Path() / "outside";
    std::ostringstream log;
    host::Kernel kernel;
    host::CallbackObject peerObject;
    std::map<host::ObjectId, int32_t> regionOf;
    host::ObjectId peer = 0;
    unsigned char* buffer = nullptr;
    host::FileSystemManager manager{kernel, root, resolution};
};

// One handle is followed from creation to a second close, with the file position worked out at
// each step.
TEST_F(FileSystemManagerTest, DataMovesThroughTheCallersTransferBuffer) {
    const fs::OpenReply opened = Open("/notes.txt", fs::kAccessReadWrite | fs::kCreate);
    ASSERT_EQ(opened.status, fs::kOk) << log.str();
    EXPECT_EQ(opened.handle, 0);
    // The request carries only a count. The bytes themselves lie at the start of the peer's
    // region, where the manager takes them from on a write and puts them on a read.
    std::memcpy(buffer, "hello world", 11);
    const fs::TransferReply written = Transfer(fs::kWrite, opened.handle, 11);
    EXPECT_EQ(written.status, fs::kOk);
    EXPECT_EQ(written.count, 11);
    // Read through the host's file system while the handle is still open, so the write must have
    // reached the file without waiting for a close.
    std::ifstream file(root / "notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "hello world");

    // The write left the position at 11. Going back to 6 leaves five bytes to read, the word
    // "world".
    EXPECT_EQ(Seek(opened.handle, 6, SEEK_SET).position, 6);
    // The buffer still holds "hello world" from the write. Once it is cleared, the text found at
    // its start can only come from the read.
    std::memset(buffer, 0, kBufferSize);
    const fs::TransferReply read = Transfer(fs::kRead, opened.handle, kBufferSize);
    EXPECT_EQ(read.status, fs::kOk);
    EXPECT_EQ(read.count, 5);  // the end of the file comes first
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "world");
    // Counted from the end, 11 - 2 = 9; one further from there is 10.
    EXPECT_EQ(Seek(opened.handle, -2, SEEK_END).position, 9);
    EXPECT_EQ(Seek(opened.handle, 1, SEEK_CUR).position, 10);

    // The file was opened as "/notes.txt" and is found here without the slash: both forms start at
    // the sandbox.
    const fs::StatReply info = Stat("notes.txt");
    EXPECT_EQ(info.status, fs::kOk);
    EXPECT_EQ(info.size, 11u);
    EXPECT_EQ(info.isDirectory, 0);
    EXPECT_EQ(Stat("/").isDirectory, 1);
    EXPECT_EQ(Close(opened.handle), fs::kOk);
    EXPECT_EQ(Close(opened.handle), fs::kBadHandle);
    EXPECT_EQ(manager.OpenCount(), 0u);
    // The second close failed with kBadHandle and still added no line, so a stale handle is
    // answered but not logged.
    EXPECT_EQ(LogLines(), 0u) << log.str();
}

// Each row breaks a request in one way and expects both a status and a single log line. One file
// is really open, so that the requests on a handle fail for their own defect and not for a bad
// handle.
TEST_F(FileSystemManagerTest, MalformedRequestsGetAStatusAndALogLine) {
    const int32_t handle = Open("f", fs::kAccessReadWrite | fs::kCreate).handle;
    ASSERT_EQ(handle, 0);
    auto unterminated = OpenRequestFor("f", 0);
    // Fills the whole array, so no byte is left to end the string.
    std::memset(unterminated.path, 'a', sizeof unterminated.path);
    auto unknownRegion = OpenRequestFor("f", 0);
    // A region that cannot be found and a buffer of size 0 both mean that there is no transfer
    // buffer. A buffer larger than its region, below, counts as malformed instead.
    unknownRegion.regionId = 999;
    auto emptyBuffer = OpenRequestFor("f", 0);
    emptyBuffer.bufferSize = 0;
    auto bufferBeyondRegion = OpenRequestFor("f", 0);
    bufferBeyondRegion.bufferSize = kBufferSize + 1;
    const fs::OpenRequest goodOpen = OpenRequestFor("f", 0);
    // Begins with a complete, valid request and adds four zero bytes, so only the length is wrong.
    // The size has to match exactly, not just be large enough.
    unsigned char longOpen[sizeof goodOpen + 4] = {};
    std::memcpy(longOpen, &goodOpen, sizeof goodOpen);
    const fs::OpenRequest accessThree = OpenRequestFor("f", 3);
    const fs::OpenRequest unknownFlag = OpenRequestFor("f", 16);
    const fs::TransferRequest nonZeroWord{handle, 1, 4};
    // One byte more than the 16384 given when the handle was opened. It is sent as a read and as a
    // write, since either would run past the buffer.
    const fs::TransferRequest tooMuch{handle, 0, kBufferSize + 1};
    const fs::SeekRequest badWhence{handle, 0, 3};
    fs::StatRequest unterminatedStat;
    std::memset(unterminatedStat.path, 'a', sizeof unterminatedStat.path);

    // The size stands beside the request so that the same bytes can also be sent cut short, as in
    // the row that sends 3 bytes of the 4-byte handle.
    const struct {
        const char* what;
        uint32_t code;
        const void* request;
        std::size_t size;
        int32_t status;
    } cases[] = {
        {"short open", fs::kOpen, &goodOpen, sizeof goodOpen - 1, fs::kMalformed},
        {"long open", fs::kOpen, longOpen, sizeof longOpen, fs::kMalformed},
        {"unterminated path", fs::kOpen, &unterminated, sizeof unterminated, fs::kMalformed},
        {"access mode 3", fs::kOpen, &accessThree, sizeof goodOpen, fs::kMalformed},
        {"unknown flag", fs::kOpen, &unknownFlag, sizeof goodOpen, fs::kMalformed},
        {"unknown region", fs::kOpen, &unknownRegion, sizeof goodOpen, fs::kNoTransferBuffer},
        {"empty buffer", fs::kOpen, &emptyBuffer, sizeof goodOpen, fs::kNoTransferBuffer},
        {"buffer beyond region", fs::kOpen, &bufferBeyondRegion, sizeof goodOpen, fs::kMalformed},
        {"short close", fs::kClose, &handle, 3, fs::kMalformed},
        {"short read", fs::kRead, &tooMuch, 11, fs::kMalformed},
        {"second word", fs::kRead, &nonZeroWord, sizeof nonZeroWord, fs::kMalformed},
        {"read beyond buffer", fs::kRead, &tooMuch, sizeof tooMuch, fs::kMalformed},
        {"write beyond buffer", fs::kWrite, &tooMuch, sizeof tooMuch, fs::kMalformed},
        {"short stat", fs::kStat, &unterminatedStat, 127, fs::kMalformed},
        {"unterminated stat", fs::kStat, &unterminatedStat, sizeof unterminatedStat,
         fs::kMalformed},
        {"bad whence", fs::kSeek, &badWhence, sizeof badWhence, fs::kMalformed},
    };
    for (const auto& c : cases) {
        const std::size_t lines = LogLines();
        // One array serves for the different reply types, since the status is the first word in
        // each of them. The -1 values show up if nothing was written.
        int32_t reply[4] = {-1, -1, -1, -1};
        ASSERT_EQ(kernel.Call(peer, manager.Id(), c.code, c.request, c.size, reply, sizeof reply),
                  0);
        EXPECT_EQ(reply[0], c.status) << c.what;
        EXPECT_EQ(LogLines(), lines + 1) << c.what;
        EXPECT_NE(log.str().find("FileSystemManager: request " + std::to_string(c.code)),
                  std::string::npos);
    }
    EXPECT_EQ(manager.OpenCount(), 1u);  // nothing half-opened stays behind
    // The write that asked for too much must be refused before any byte reaches the file, so its
    // size stays 0.
    EXPECT_EQ(std::filesystem::file_size(root / "f"), 0u);

    // A request that expects no answer cannot be answered: logged and dropped.
    const std::size_t lines = LogLines();
    // The request is valid apart from the way it is sent. Opening the file would use up a handle
    // whose number the sender could never learn, so the count of open files must stay at 1.
    ASSERT_EQ(kernel.Send(peer, manager.Id(), fs::kOpen, &goodOpen, sizeof goodOpen), 0);
    kernel.Run();
    EXPECT_EQ(LogLines(), lines + 1);
    EXPECT_EQ(manager.OpenCount(), 1u);
}

// Two peers, each with a region of its own, use the same handle number; only the one that opened
// the file may use it.
TEST_F(FileSystemManagerTest, HandlesBelongToTheObjectThatOpenedThem) {
    host::CallbackObject otherObject;
    unsigned char* otherBuffer = nullptr;
    const host::ObjectId other = AddPeer(otherObject, &otherBuffer);
    // The temporary stream closes at the end of the statement, so the seven bytes are in the file
    // before it is opened below.
    std::ofstream(root / "mine") << "private";
    const int32_t handle = Open("mine", fs::kAccessRead).handle;
    ASSERT_EQ(handle, 0);

    EXPECT_EQ(Transfer(fs::kRead, handle, 7, other).status, fs::kBadHandle);
    EXPECT_EQ(Close(handle, other), fs::kBadHandle);
    // Chosen around the edges of a table of 32: below it, two slots inside it that are free, the
    // first number past it, and one far beyond.
    for (const int32_t bad : {-1, 1, 31, 32, 1 << 30}) {
        EXPECT_EQ(Transfer(fs::kRead, bad, 1).status, fs::kBadHandle) << bad;
        EXPECT_EQ(Seek(bad, 0, SEEK_SET).status, fs::kBadHandle) << bad;
        EXPECT_EQ(Close(bad), fs::kBadHandle) << bad;
    }
    // A transfer buffer must be one the caller itself can see.
    auto borrowed = OpenRequestFor("mine", fs::kAccessRead, other);
    // The region exists and is large enough, but it belongs to the first peer. The manager must
    // judge it by what the sender may use, or one object could have data written into another's
    // memory.
    borrowed.regionId = regionOf[peer];
    EXPECT_EQ(Ask<fs::OpenReply>(fs::kOpen, &borrowed, sizeof borrowed, other).status,
              fs::kNoTransferBuffer);
    // The other object's Close must have left the handle open. "private" is seven bytes long, and
    // none was used up by the refused read.
    EXPECT_EQ(Transfer(fs::kRead, handle, 7).count, 7);
}

// Handles count up from 0 as files open. When all 32 are taken, an open is refused, and a handle
// that is closed can be given out again.
TEST_F(FileSystemManagerTest, AtMostThirtyTwoFilesAreOpen) {
    for (int32_t i = 0; i < 32; ++i) {
        // Appended: `"f" + std::to_string(i)` is an overlapping copy to GCC 12 at -O3.
        ASSERT_EQ(
            Open(std::string("f").append(std::to_string(i)), fs::kAccessWrite | fs::kCreate).handle,
            i);
    }
    const fs::OpenReply refused = Open("f32", fs::kAccessWrite | fs::kCreate);
    EXPECT_EQ(refused.status, fs::kTooManyOpen);
    // The limit has to be checked before the file is created; otherwise a refused open would leave
    // an empty f32 behind.
    EXPECT_FALSE(std::filesystem::exists(root / "f32"));
    EXPECT_EQ(Close(7), fs::kOk);
    // Slot 7 is the only free one, so the new file must get it.
    EXPECT_EQ(Open("f32", fs::kAccessWrite | fs::kCreate).handle, 7);
}

// The path rules hold whether the kernel resolves beneath the sandbox or the manager walks the path
// itself.
class SandboxPathTest : public FileSystemManagerTest,
                        public testing::WithParamInterface<fs::Resolution> {
  protected:
    // Hands the parameter to the fixture, so the manager is built with the resolution under test.
    // The base is already a test class, which is why only the parameter interface is added.
    SandboxPathTest() : FileSystemManagerTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Resolutions, SandboxPathTest,
                         testing::Values(fs::Resolution::kKernel, fs::Resolution::kStepwise),
                         [](const auto& info) {
                             // Gives the two runs readable names, so a failure tells which
                             // resolution it came from.
                             return info.param == fs::Resolution::kKernel ? "Kernel" : "Stepwise";
                         });

TEST_P(SandboxPathTest, StatusesForWhatTheFileSystemSays) {
    std::filesystem::create_directory(root / "dir");
    std::ofstream(root / "there") << "x";
    // The FIFO has no writer, so a plain blocking open for reading would hang the test. It has to
    // be refused with a status.
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    // "missing/below" asks for creation and still fails, because only the last name of a path is
    // created, never the directories before it. "/" and the empty path both name the sandbox
    // directory itself.
    const struct {
        const char* path;
        int32_t flags;
        int32_t status;
    } cases[] = {
        {"missing", fs::kAccessRead, fs::kNotFound},
        {"missing/below", fs::kAccessWrite | fs::kCreate, fs::kNotFound},
        {"there", fs::kAccessWrite | fs::kCreate | fs::kExclusive, fs::kExists},
        {"dir", fs::kAccessRead, fs::kIsDirectory},
        {"dir", fs::kAccessReadWrite, fs::kIsDirectory},
        {"/", fs::kAccessRead, fs::kIsDirectory},
        {"there/below", fs::kAccessRead, fs::kNotDirectory},
        {"fifo", fs::kAccessRead, fs::kPermissionDenied},  // never waits for a writer
        {"", fs::kAccessRead, fs::kIsDirectory},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(c.path, c.flags).status, c.status) << '"' << c.path << '"';
    }
    EXPECT_EQ(Stat("missing").status, fs::kNotFound);
    // Every open above failed, so none of them may hold on to a slot.
    EXPECT_EQ(manager.OpenCount(), 0u);
}

TEST_P(SandboxPathTest, NoPathLeadsOutOfTheSandbox) {
    // This directory sits beside the sandbox, so "../outside/secret" names a real file. The
    // refusals below therefore cannot be mistaken for a missing file.
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "secret") << "secret";
    std::filesystem::create_directory(root / "sub");
    std::filesystem::create_directory_symlink(outside, root / "link");
    std::filesystem::create_directory_symlink("/etc", root / "etc-link");
    // A relative link to a single file. Its text is resolved from root, where the first ".."
    // already leaves the sandbox.
    std::filesystem::create_symlink("../outside/secret", root / "up");
    std::ofstream(root / "real") << "inside";
    std::filesystem::create_symlink("real", root / "alias");

    const char* escapes[] = {"../outside/secret",
                             "sub/../../outside/secret",
                             "/../outside/secret",
                             "link/secret",
                             "link/new",
                             "etc-link/passwd",
                             "up",
                             "..",
                             "/.."};
    for (const char* path : escapes) {
        const std::size_t lines = LogLines();
        EXPECT_EQ(Open(path, fs::kAccessRead).status, fs::kPermissionDenied) << path;
        // If this open got through, it would empty secret, or create new in the case of
        // "link/new". The checks after the loop look for both.
        EXPECT_EQ(Open(path, fs::kAccessWrite | fs::kCreate | fs::kTruncate).status,
                  fs::kPermissionDenied)
            << path;
        EXPECT_EQ(Stat(path).status, fs::kPermissionDenied) << path;
        // Two opens and one Stat, each refused with a line of its own.
        EXPECT_EQ(LogLines(), lines + 3) << path;
    }
    EXPECT_NE(log.str().find("leads outside the sandbox"), std::string::npos);
    std::ifstream secret(outside / "secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    EXPECT_FALSE(std::filesystem::exists(outside / "new"));
    EXPECT_EQ(manager.OpenCount(), 0u);

    // Absolute names are names in the sandbox; links that stay inside are followed.
    const int32_t created = Open("/made-here", fs::kAccessWrite | fs::kCreate).handle;
    EXPECT_GE(created, 0);
    EXPECT_TRUE(std::filesystem::exists(root / "made-here"));
    const int32_t aliased = Open("alias", fs::kAccessRead).handle;
    ASSERT_GE(aliased, 0);
    // The link leads to real, whose text "inside" is six bytes, so a read of 100 stops there.
    EXPECT_EQ(Transfer(fs::kRead, aliased, 100).count, 6);
}

TEST_F(FileSystemManagerTest, SizesAndPositionsBeyondThirtyTwoBitsAreRefused) {
    const int32_t handle = Open("big", fs::kAccessReadWrite | fs::kCreate).handle;
    ASSERT_EQ(handle, 0);
    // Stretches the file to 5 << 30, or 5368709120 bytes, behind the open handle and without
    // writing any data. That is beyond both 2147483647 and 4294967295, so no 32-bit field can hold
    // it.
    ASSERT_EQ(truncate((root / "big").c_str(), int64_t{5} << 30), 0);
    EXPECT_EQ(Seek(handle, 100, SEEK_SET).position, 100);
    // Seeking to the end would give a position the reply cannot carry. It must be refused without
    // moving the file's position, which the next line finds still at 100.
    EXPECT_EQ(Seek(handle, 0, SEEK_END).status, fs::kMalformed);
    EXPECT_EQ(Seek(handle, 0, SEEK_CUR).position, 100);  // where it was
    // 100 - 200 would be -100, before the start of the file.
    EXPECT_EQ(Seek(handle, -200, SEEK_CUR).status, fs::kMalformed);
    EXPECT_EQ(Stat("big").status, fs::kIoError);
}

// plain is a file, so no directory can be made or opened beneath it. The manager must still come
// up and answer requests with a status.
TEST(FileSystemManagerSandboxTest, AnUnusableSandboxIsReportedAndRefusesEveryOpen) {
    TemporaryDirectory dir;
    std::ofstream(dir.Path() / "plain") << "x";
    std::ostringstream log;
    host::Kernel kernel;
    // Set before the manager is built, unlike in the fixture, because the message looked for below
    // is logged during its construction.
    kernel.SetLog(&log);
    host::CallbackObject peerObject;
    const host::ObjectId peer = kernel.AddBuiltin("Peer", peerObject);
    host::FileSystemManager manager(kernel, dir.Path() / "plain" / "sandbox");
    EXPECT_NE(log.str().find("FileSystemManager: cannot open sandbox"), std::string::npos);
    fs::StatRequest request{};
    std::strcpy(request.path, "anything");
    fs::StatReply reply{};
    ASSERT_EQ(
        kernel.Call(peer, manager.Id(), fs::kStat, &request, sizeof request, &reply, sizeof reply),
        0);
    EXPECT_EQ(reply.status, fs::kNotFound);
}

}  // namespace
