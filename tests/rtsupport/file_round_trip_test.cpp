// Files through the host's file system manager, end to end: the object's system calls, the
// kernel, and a real sandbox directory.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "booted_probe.h"
#include "fsmanager/file_system_manager.h"
#include "rtsupport/system_calls.h"

namespace {

// Drives the object's file calls through the kernel to the host's file system manager and checks
// both ends: results and errno on the object's side, files on disk, the manager's open count and
// the captured requests on the other. MadeDirectory returns the path it creates, so a member
// initialiser can make the sandbox before the manager is built on it. The fixture builds kernel,
// sandbox and manager first, and SetUp boots the probe only afterwards. Tests clear errno before a
// call that should fail, so that an old value cannot pass for the new one.
std::filesystem::path MadeDirectory(const std::filesystem::path& path) {
    std::filesystem::create_directory(path);
    return path;
}

class FileRoundTripTest : public testing::Test {
  protected:
    void SetUp() override { probe.Boot(); }
    std::filesystem::path InSandbox(const std::string& name) const { return sandbox / name; }
    void MakeFile(const std::string& name, std::size_t size) const {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test looks at its size.
        std::ofstream(InSandbox(name), std::ios::binary) << std::string(size, 'x');
    }

    // The sandbox one level down in the test's own directory: a path that escaped it would land
    // in that directory, not beside it.
    TemporaryDirectory root;
    std::filesystem::path sandbox = MadeDirectory(root.Path() / "sandbox");
    BootedProbe probe;
    // Members are built in declaration order and destroyed in reverse: the manager needs the
    // probe's kernel and the sandbox, and goes away before either of them.
    host::FileSystemManager manager{probe.Kernel(), sandbox};
};

TEST_F(FileRoundTripTest, AFileWrittenInPiecesReadsBackInThreeTransfers) {
    // 32868 bytes: two full transfers of 16384 and a tail of 100. The pieces written below, 1000 +
    // 20000 + 11868, add up to the same size.
    std::vector<uint8_t> data(2 * 16384 + 100);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    const int out = rtsupport::open("/log.bin", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(out, 3) << probe.Log();
    int written = 0;
    for (const int piece : {1000, 20000, 11868}) {
        ASSERT_EQ(rtsupport::write(out, data.data() + written, piece), piece);
        written += piece;
    }
    ASSERT_EQ(rtsupport::close(out), 0);
    EXPECT_EQ(std::filesystem::file_size(InSandbox("log.bin")), data.size());

    const int in = rtsupport::open("log.bin", O_RDONLY);
    ASSERT_GE(in, 3);
    // Counted just before the read, so that the difference below covers this one read alone.
    const std::size_t readsBefore = probe.CallsTo(manager.Id(), 3).size();
    // Asks for 10 bytes more than the file holds. After two full transfers 110 are still wanted
    // and 100 arrive; that short answer must end the read without a fourth request.
    std::vector<uint8_t> back(data.size() + 10);
    EXPECT_EQ(rtsupport::read(in, back.data(), static_cast<int>(back.size())),
              static_cast<int>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
    const auto reads = probe.CallsTo(manager.Id(), 3);
    ASSERT_EQ(reads.size() - readsBefore, 3u);  // 16384, 16384, then 110 answered with 100
    EXPECT_EQ(reads[readsBefore + 2].Word(8), 110);

    // Offset 16384 is the first byte of the second transfer, so this also checks that a seek
    // replaces the position the long read left at the end.
    EXPECT_EQ(rtsupport::lseek(in, 16384, SEEK_SET), 16384);
    uint8_t byte = 0;
    EXPECT_EQ(rtsupport::read(in, &byte, 1), 1);
    EXPECT_EQ(byte, data[16384]);
    EXPECT_EQ(rtsupport::read(in, &byte, 0), 0);
    EXPECT_EQ(rtsupport::lseek(in, 0, SEEK_END), static_cast<int>(data.size()));
    EXPECT_EQ(rtsupport::read(in, &byte, 1), 0);
    EXPECT_EQ(rtsupport::close(in), 0);
    EXPECT_EQ(manager.OpenCount(), 0u);
}

TEST_F(FileRoundTripTest, StatReportsModesSizesAndBlocks) {
    MakeFile("six-hundred", 600);
    std::filesystem::create_directory(InSandbox("dir"));
    struct stat st {};
    ASSERT_EQ(rtsupport::stat("six-hundred", &st), 0);
    // 0x8000 marks a regular file and 0x4000 a directory; the low bits 0x1FF are permissions 0777.
    EXPECT_EQ(st.st_mode, 0x81FFu);
    EXPECT_EQ(st.st_size, 600);
    EXPECT_EQ(st.st_blksize, 8192);
    // Blocks are counted in units of 512 bytes, rounded up: 600 = 512 + 88 takes two.
    EXPECT_EQ(st.st_blocks, 2);
    ASSERT_EQ(rtsupport::stat("/dir", &st), 0);
    EXPECT_EQ(st.st_mode, 0x41FFu);
    EXPECT_EQ(rtsupport::stat("dir", nullptr), 0);
    errno = 0;
    EXPECT_EQ(rtsupport::stat("missing", &st), -1);
    EXPECT_EQ(errno, 2);

    const int fd = rtsupport::open("six-hundred", O_RDONLY);
    struct stat byDescriptor {};
    ASSERT_EQ(rtsupport::fstat(fd, &byDescriptor), 0);
    EXPECT_EQ(byDescriptor.st_size, 600);
    EXPECT_EQ(byDescriptor.st_blocks, 2);
    ASSERT_EQ(rtsupport::close(fd), 0);
    errno = 0;
    EXPECT_EQ(rtsupport::fstat(fd, &byDescriptor), -1);
    EXPECT_EQ(errno, 9);
    // Descriptor 40 lies beyond the highest one a file can get: 32 slots starting at 3 end at 34.
    EXPECT_EQ(rtsupport::fstat(40, &byDescriptor), -1);
    EXPECT_EQ(errno, 9);
}

TEST_F(FileRoundTripTest, TheManagersStatusesBecomeErrnoValues) {
    MakeFile("there", 1);
    std::filesystem::create_directory(InSandbox("dir"));
    // The expected numbers are Linux errno values: 2 ENOENT, 17 EEXIST, 21 EISDIR, 20 ENOTDIR, 13
    // EACCES, 22 EINVAL. O_ACCMODE sets both access bits, which is none of the three access modes.
    const struct {
        const char* path;
        int flags;
        int error;
    } cases[] = {
        {"missing", O_RDONLY, 2},      {"there", O_WRONLY | O_CREAT | O_EXCL, 17},
        {"dir", O_RDONLY, 21},         {"dir", O_WRONLY, 21},
        {"there/below", O_RDONLY, 20}, {"../outside", O_WRONLY | O_CREAT, 13},
        {"there", O_ACCMODE, 22},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(rtsupport::open(c.path, c.flags), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    // The errno alone would not show that nothing was created before the refusal.
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "outside"));
}

// "f0", "f1", ...; appended, since `"f" + std::to_string(i)` is an overlapping copy to GCC 12 at
// -O3 (-Wrestrict).
std::string NumberedName(int i) {
    return std::string("f").append(std::to_string(i));
}

TEST_F(FileRoundTripTest, ThirtyTwoFilesAtMost) {
    std::vector<int> open;
    for (int i = 0; i < 32; ++i) {
        open.push_back(rtsupport::open(NumberedName(i).c_str(), O_WRONLY | O_CREAT));
        ASSERT_EQ(open.back(), i + 3);
    }
    errno = 0;
    EXPECT_EQ(rtsupport::open("one-more", O_WRONLY | O_CREAT), -1);
    EXPECT_EQ(errno, 24);
    // The limit has to be applied before the file is created, or a refused open would leave an
    // empty file behind.
    EXPECT_FALSE(std::filesystem::exists(InSandbox("one-more")));
    ASSERT_EQ(rtsupport::close(open[5]), 0);
    // Slot 5, descriptor 8, is the only free one and must be handed out again.
    EXPECT_EQ(rtsupport::open("one-more", O_WRONLY | O_CREAT), open[5]);
}

// An object unloaded with files open cannot close them; the next object still gets every slot.
TEST_F(FileRoundTripTest, TheFilesOfAnObjectThatIsGoneAreClosedForTheNext) {
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(rtsupport::open(NumberedName(i).c_str(), O_WRONLY | O_CREAT), i + 3);
    }
    probe.Kernel().Unload(probe.Id());
    ASSERT_GT(probe.Kernel().Load(probe_program::Module()), probe.Id());
    EXPECT_EQ(rtsupport::open("after", O_WRONLY | O_CREAT), 3) << probe.Log();
    // One, not 33: the manager has dropped the 32 files of the unloaded object.
    EXPECT_EQ(manager.OpenCount(), 1u);
}

}  // namespace
