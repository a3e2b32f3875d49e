// The kernel's resolution beneath the root gives EAGAIN while renames race it (anywhere on the
// machine): a good path must open all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "booted_probe.h"
#include "fsmanager/sandbox.h"

namespace {

namespace stdfs = std::filesystem;

// Asks by doing: a real openat2 on the current directory, where any result but a descriptor counts
// as no support, whatever the errno.
bool KernelResolvesBeneath() {
    open_how how{};
    how.flags = O_PATH;
    how.resolve = RESOLVE_BENEATH;
    const long fd = syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (fd >= 0) {
        close(static_cast<int>(fd));
    }
    return fd >= 0;
}

TEST(OpenRetryTest, AGoodPathOpensEveryTimeWhileRenamesRaceTheLookup) {
    if (!KernelResolvesBeneath()) {
        GTEST_SKIP() << "no openat2 here (qemu-user): the stepwise walk is the only resolution";
    }
    TemporaryDirectory dir;
    const stdfs::path root = dir.Path() / "root";
    stdfs::create_directories(root / "a" / "b" / "c");
    std::ofstream(root / "a" / "b" / "c" / "file") << "x";
    const stdfs::path churn = dir.Path() / "churn";
    std::ofstream(churn.string() + "0") << "";
    host::fs::Sandbox sandbox(root);

    // The race runs for a bounded time; the opens stop with it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        const std::string names[2] = {churn.string() + "0", churn.string() + "1"};
        // i flips between 0 and 1, so churn0 becomes churn1 and then churn1 becomes churn0: each
        // rename finds the file the previous one left. Both names lie outside the root.
        for (int i = 0; !stop.load(std::memory_order_relaxed); i ^= 1) {
            std::rename(names[i].c_str(), names[i ^ 1].c_str());
        }
    });
    std::size_t opens = 0;
    std::size_t failures = 0;
    int lastError = 0;
    while (opens < 20000 && std::chrono::steady_clock::now() < deadline) {
        // The ".." is what matters here: a lookup confined beneath a root has to check for
        // concurrent renames when it climbs, so a path without one would hardly exercise the
        // retry.
        const int fd = sandbox.Open("/a/b/c/../c/./file", O_RDONLY);
        ++opens;
        if (fd < 0) {
            ++failures;
            lastError = errno;
        } else {
            close(fd);
        }
    }
    // The thread holds stop and churn by reference, and destroying a thread that is still joinable
    // ends the process, so it is stopped and joined before the scope can end.
    stop = true;
    renamer.join();
    EXPECT_EQ(failures, 0u) << "of " << opens << " opens; last: " << std::strerror(lastError);
}

}  // namespace
