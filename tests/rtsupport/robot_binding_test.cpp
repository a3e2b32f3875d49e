// The robot's system-call hooks reach the object's support functions. The hooks are linked here
// under the names binding_<hook> (renamed in the compiled object, not in the source), so that the
// C library's getpagesize, mmap and munmap stay the ones this process and its kernel use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "booted_probe.h"
#include "fsmanager/file_system_manager.h"
#include "rtsupport/heap.h"

extern "C" {
int binding__open(const char* path, int flags, int mode);
int binding__close(int fd);
int binding__read(int fd, void* buffer, int n);
int binding__write(int fd, const void* buffer, int n);
int binding__lseek(int fd, int offset, int whence);
int binding__isatty(int fd);
int binding__fstat(int fd, struct stat* st);
int binding__stat(const char* path, struct stat* st);
void* binding__sbrk(std::ptrdiff_t n);
int binding_getpagesize();
void* binding_mmap(void* address, std::size_t length, int protection, int flags, int descriptor,
                   long offset);
int binding_munmap(void* address, std::size_t length);
}

namespace {

// Each test gets a freshly booted object, so descriptors and heap start empty. The manager is
// declared last because it uses the kernel and the directory, and so it is also destroyed first.
class RobotBindingTest : public testing::Test {
  protected:
    void SetUp() override { probe.Boot(); }

    TemporaryDirectory sandbox;
    BootedProbe probe;
    host::FileSystemManager manager{probe.Kernel(), sandbox.Path()};
};

TEST_F(RobotBindingTest, FileHooksGoThroughTheFileSystemManager) {
    // The file is created with a leading slash and reopened below without one; both spellings name
    // the same file in the sandbox root.
    const int out = binding__open("/robot.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 3) << probe.Log();
    EXPECT_EQ(binding__isatty(out), 0);
    EXPECT_EQ(binding__write(out, "hello robot", 11), 11);
    EXPECT_EQ(binding__close(out), 0);
    // Reads the file through the host's own library, so the content is checked without relying on
    // the hooks under test.
    std::ifstream written(sandbox.Path() / "robot.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hello robot");

    const int in = binding__open("robot.txt", O_RDONLY, 0);
    ASSERT_GE(in, 3);
    // Offset 6 skips "hello ", which leaves 5 of the 11 bytes. The read asks for 16 and returns 5.
    EXPECT_EQ(binding__lseek(in, 6, SEEK_SET), 6);
    // Zero-filled because the read adds no terminator; the untouched bytes end the string after
    // "robot".
    char back[16] = {};
    EXPECT_EQ(binding__read(in, back, sizeof back), 5);
    EXPECT_EQ(std::string(back), "robot");
    struct stat st {};
    ASSERT_EQ(binding__fstat(in, &st), 0);
    EXPECT_EQ(st.st_size, 11);
    EXPECT_EQ(st.st_blksize, 8192);  // the object's own answer, not the host's
    EXPECT_EQ(binding__close(in), 0);
    EXPECT_EQ(manager.OpenCount(), 0u);

    ASSERT_EQ(binding__stat("robot.txt", &st), 0);
    EXPECT_EQ(st.st_mode, 0x81FFu);
    EXPECT_EQ(binding__stat("missing", &st), -1);
    // The hook reports failure through errno as well as through -1, which is how the C library's
    // callers learn the reason.
    EXPECT_EQ(errno, 2);
}

TEST_F(RobotBindingTest, ConsoleHooksUseTheKernelsConsole) {
    // Descriptors 0 to 2 go to the kernel's console and not to the file system manager, so no open
    // is needed before they are used.
    EXPECT_EQ(binding__isatty(1), 1);
    EXPECT_EQ(binding__write(1, "on the console", 14), 14);
    EXPECT_EQ(probe.ConsoleOut(), "on the console");
    probe.ConsoleIn().str("k\n");
    char c = 0;
    // One byte is asked for, so only the letter is delivered although a whole line is waiting.
    EXPECT_EQ(binding__read(0, &c, 1), 1);
    EXPECT_EQ(c, 'k');
    struct stat st {};
    ASSERT_EQ(binding__fstat(2, &st), 0);
    // 0x2000 marks a character device, here without any permission bits.
    EXPECT_EQ(st.st_mode, 0x2000u);
}

TEST_F(RobotBindingTest, HeapHooksTakeKernelMemoryBlocks) {
    // Null means that no heap block has been taken yet, so the hook shares the state that the
    // object's own sbrk keeps.
    EXPECT_EQ(binding__sbrk(0), nullptr);
    void* heap = binding__sbrk(100);
    ASSERT_NE(heap, rtsupport::HeapFailure());
    // The 100 bytes are raised to the default 16384-byte minimum, and the write below touches the
    // last byte of that block.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(binding__sbrk(0)),
              reinterpret_cast<std::uintptr_t>(heap) + 16384);
    static_cast<char*>(heap)[16383] = 1;

    auto* block = static_cast<unsigned char*>(binding_mmap(nullptr, 50000, 3, 0x22, -1, 0));
    ASSERT_NE(static_cast<void*>(block), rtsupport::HeapFailure());
    EXPECT_EQ(block[0], 0);
    // Checking the last byte as well as the first shows that the mapping is zeroed and readable
    // over its full length.
    EXPECT_EQ(block[49999], 0);
    EXPECT_EQ(binding_munmap(block, 50000), 0);
    EXPECT_EQ(binding_munmap(block, 50000), -1);  // the kernel no longer knows it

    EXPECT_EQ(binding_getpagesize(), rtsupport::getpagesize());
    probe.Kernel().Faults().FailGate(probe.Id(), Gate::GetPageSize, 1, host::kBadArgument);
    // The hook passes on the fallback value too, so a refusing kernel gives the robot 4096 and not
    // an error code.
    EXPECT_EQ(binding_getpagesize(), 4096);
}

}  // namespace
