// Path resolution beneath the sandbox, by the kernel and by the manager's own walk: both must
// agree on every path, whatever links the sandbox holds.
#include "fsmanager/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "booted_probe.h"
#include "fsmanager/stepwise_open.h"

namespace {

namespace fs = host::fs;
namespace stdfs = std::filesystem;

// Each test runs once per Resolution, over a fresh tree: the sandbox root and, beside it, a
// directory "outside" whose secret no open may reach. The expectations are written once for both
// resolutions, so a difference between the two shows up as a failure of one of them.
class SandboxTest : public testing::TestWithParam<fs::Resolution> {
  protected:
    SandboxTest() {
        stdfs::create_directories(root / "sub" / "deeper");
        stdfs::create_directories(dir.Path() / "outside");
        std::ofstream(dir.Path() / "outside" / "secret") << "secret";
        std::ofstream(root / "real") << "inside";
        std::ofstream(root / "sub" / "deeper" / "file") << "deep";
        stdfs::create_symlink("real", root / "alias");
        stdfs::create_symlink("chain2", root / "chain1");
        stdfs::create_symlink("alias", root / "chain2");
        stdfs::create_symlink("sub/deeper", root / "to-deeper");
        stdfs::create_directory_symlink("sub", root / "dir-link");
        stdfs::create_symlink("../real", root / "sub" / "up-one");
        // Relative targets count from the directory that holds the link: from sub, the first ".."
        // reaches the root and the second leaves it. The link "up" sits in the root itself, so one
        // ".." is enough there.
        stdfs::create_symlink("../../outside/secret", root / "sub" / "up-two");
        stdfs::create_symlink("../outside/secret", root / "up");
        stdfs::create_symlink(root / "real", root / "absolute");  // inside, but absolute
        stdfs::create_symlink("loop-b", root / "loop-a");
        stdfs::create_symlink("loop-a", root / "loop-b");
        stdfs::create_symlink("made-by-link", root / "dangling");
        // link-0 is the file; link-n leads to it through n links.
        std::ofstream(root / "link-0") << "end";
        // The chain goes one link past the limit, so that both sides of it can be tested: the
        // table below expects link-40 to open and link-41 to give ELOOP.
        for (int n = 1; n <= fs::kMaxLinksFollowed + 1; ++n) {
            stdfs::create_symlink("link-" + std::to_string(n - 1),
                                  root / ("link-" + std::to_string(n)));
        }
    }

    // The file's text, "<dir>" for a directory, or "errno N".
    std::string Outcome(const char* path, int flags) const {
        const int fd = sandbox.Open(path, flags);
        if (fd < 0) {
            // errno is read before any other call can overwrite it.
            return "errno " + std::to_string(errno);
        }
        struct stat info {};
        std::string text = "<dir>";
        if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) {
            char bytes[64] = {};
            // On a write-only descriptor the read fails with -1 and the text stays empty, so a
            // successful O_WRONLY open has the outcome "". One read of at most 64 bytes is enough
            // for the short files made here.
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            text.assign(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        ::close(fd);
        return text;
    }

    // The order of these three matters: each is initialised from the one before. They are all
    // built before the constructor body runs, so the Sandbox object exists before the tree is
    // filled.
    TemporaryDirectory dir;
    stdfs::path root = dir.Path() / "sandbox";
    fs::Sandbox sandbox{root, GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Resolutions, SandboxTest,
                         testing::Values(fs::Resolution::kKernel, fs::Resolution::kStepwise),
                         [](const auto& info) {
                             return info.param == fs::Resolution::kKernel ? "Kernel" : "Stepwise";
                         });

// Gives the same form as a failed Outcome, so that the two compare as strings.
std::string Error(int error) {
    return "errno " + std::to_string(error);
}

TEST_P(SandboxTest, PathsResolveInsideAndNowhereElse) {
    // A path is refused as soon as it steps out, even if it would come back:
    // "sub/../../sandbox/real" climbs from sub to the root, then above it, and gives EXDEV
    // although its end is a file inside. O_CREAT makes only the last component, so "missing/below"
    // gives ENOENT.
    const struct {
        const char* path;
        int flags;
        std::string outcome;
    } cases[] = {
        {"real", O_RDONLY, "inside"},
        {"/real", O_RDONLY, "inside"},
        {"//sub/./../real", O_RDONLY, "inside"},
        {"chain1", O_RDONLY, "inside"},
        {"sub/up-one", O_RDONLY, "inside"},
        {"dir-link/deeper/file", O_RDONLY, "deep"},
        // ".." after a link climbs from where the link led, not from where it was written.
        {"to-deeper/../deeper/file", O_RDONLY, "deep"},
        {"dir-link/", O_RDONLY, "<dir>"},
        {"", O_RDONLY, "<dir>"},
        {"sub/..", O_RDONLY, "<dir>"},
        {"link-40", O_RDONLY, "end"},
        {"link-41", O_RDONLY, Error(ELOOP)},
        {"loop-a", O_RDONLY, Error(ELOOP)},
        {"alias", O_RDONLY | O_NOFOLLOW, Error(ELOOP)},
        {"alias", O_WRONLY | O_CREAT | O_EXCL, Error(EEXIST)},
        {"up", O_RDONLY, Error(EXDEV)},
        {"absolute", O_RDONLY, Error(EXDEV)},
        {"sub/up-two", O_RDONLY, Error(EXDEV)},
        {"..", O_RDONLY, Error(EXDEV)},
        {"sub/../..", O_RDONLY, Error(EXDEV)},
        {"sub/../../sandbox/real", O_RDONLY, Error(EXDEV)},
        {"up", O_WRONLY | O_CREAT | O_TRUNC, Error(EXDEV)},
        {"real/", O_RDONLY, Error(ENOTDIR)},
        {"real/below", O_RDONLY, Error(ENOTDIR)},
        {"missing/below", O_WRONLY | O_CREAT, Error(ENOENT)},
        {"sub", O_WRONLY, Error(EISDIR)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome(c.path, c.flags), c.outcome) << '"' << c.path << '"';
    }
    // The row that opens "up" with O_CREAT and O_TRUNC would empty this file if the link were
    // followed before the refusal, so its text is checked after all the rows have run.
    std::ifstream secret(dir.Path() / "outside" / "secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
}

TEST_P(SandboxTest, CreationThroughALinkLandsWhereTheLinkPoints) {
    const int fd = sandbox.Open("dangling", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_TRUE(stdfs::is_regular_file(root / "made-by-link"));
    // The create must go through the link and leave it in place, not put a regular file under the
    // link's own name.
    EXPECT_TRUE(stdfs::is_symlink(root / "dangling"));

    struct stat info {};
    ASSERT_TRUE(sandbox.Stat("to-deeper/file", &info));
    // The four bytes are "deep", so Stat went through to-deeper to the file and did not describe a
    // link.
    EXPECT_EQ(info.st_size, 4);
    // Cleared first, so that the EXDEV checked below can only come from this Stat.
    errno = 0;
    EXPECT_FALSE(sandbox.Stat("up", &info));
    EXPECT_EQ(errno, EXDEV);
}

// Creation flags meet links: an exclusive create never follows the last link, dangling or not;
// O_NOFOLLOW refuses it; a plain create through a dangling link that leads out is refused, and
// nothing appears at either end.
TEST_P(SandboxTest, CreationFlagsCombinedWithLinks) {
    // The directory "outside" exists, so a create that followed this link would succeed and leave
    // a file there; only the refusal prevents it.
    stdfs::create_symlink("../outside/made", root / "dangling-out");
    // The rows share one tree, so none but the last may create anything: if an earlier "dangling"
    // row made the target, the later O_RDONLY row would no longer give ENOENT.
    const struct {
        const char* path;
        int flags;
        std::string outcome;
    } cases[] = {
        {"dangling", O_WRONLY | O_CREAT | O_EXCL, Error(EEXIST)},
        {"dangling", O_RDWR | O_CREAT | O_EXCL | O_TRUNC, Error(EEXIST)},
        {"dangling", O_WRONLY | O_CREAT | O_NOFOLLOW, Error(ELOOP)},
        {"dangling", O_RDONLY, Error(ENOENT)},
        {"dangling-out", O_WRONLY | O_CREAT, Error(EXDEV)},
        {"dangling-out", O_WRONLY | O_CREAT | O_EXCL, Error(EEXIST)},
        {"up", O_WRONLY | O_CREAT | O_EXCL, Error(EEXIST)},
        {"dir-link", O_WRONLY | O_CREAT | O_EXCL, Error(EEXIST)},
        {"sub/up-two", O_WRONLY | O_CREAT | O_EXCL, Error(EEXIST)},
        {"dir-link/new", O_WRONLY | O_CREAT | O_EXCL, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome(c.path, c.flags), c.outcome) << '"' << c.path << "\" " << c.flags;
    }
    EXPECT_FALSE(stdfs::exists(root / "made-by-link"));
    EXPECT_FALSE(stdfs::exists(dir.Path() / "outside" / "made"));
    // O_EXCL concerns only the last component: dir-link is followed on the way, so "dir-link/new"
    // lands in sub.
    EXPECT_TRUE(stdfs::is_regular_file(root / "sub" / "new"));
    EXPECT_TRUE(stdfs::is_symlink(root / "dangling"));
}

// While another thread swaps the last component between a file and a link that leads out, every
// open gets the file or a refusal, never what the link names. Bounded by a count of opens and a
// time, whichever ends first.
TEST_P(SandboxTest, ALastComponentSwappedForALinkIsNeverFollowed) {
    std::ofstream(root / "victim") << "victim";
    stdfs::create_symlink("../outside/secret", root / "swap");
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop) {
            // The exchange is atomic, so the name "victim" exists at every moment and is either
            // the file or the link. That is why ENOENT is not among the accepted outcomes below.
            renameat2(AT_FDCWD, (root / "victim").c_str(), AT_FDCWD, (root / "swap").c_str(),
                      RENAME_EXCHANGE);
        }
    });
    // Outcomes are counted, not checked in the loop, so a wrong one is reported once with its
    // frequency instead of up to 100000 times.
    std::map<std::string, int> outcomes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
        ++outcomes[Outcome("victim", O_RDONLY)];
    }
    stop = true;
    swapper.join();
    for (const auto& [outcome, count] : outcomes) {
        // Either refusal will do, since the errno may depend on how the lookup met the link. A
        // followed link would show up here as the outcome "secret".
        EXPECT_TRUE(outcome == "victim" || outcome == Error(ELOOP) || outcome == Error(EXDEV))
            << outcome << " " << count << " times";
    }
}

}  // namespace
