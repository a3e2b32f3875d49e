// A disk that fills up mid-run: every file under its own name is whole, every other is named in
// the summary with the reason, and the run ends with status 1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quadsim/simulator.h"
#include "simulator_run.h"

namespace {

namespace stdfs = std::filesystem;
using simulator_test::ReadFile;

struct LimitedRun {
    int exitCode = -1;
    std::string out;
};

// The simulator in a process of its own whose files may not grow past `limit` bytes: a write
// past it fails as on a full disk (EFBIG in place of ENOSPC).
LimitedRun RunWithFileSizeLimit(const stdfs::path& dir, rlim_t limit, const char* starts) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        const std::string out = dir.string();
        const std::vector<std::string_view> words = {"--out", out, "--starts", starts};
        std::istringstream in;
        std::ostringstream said;
        const int code = host::sim::Main(words, {in, said, said});
        const std::string text = said.str();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t wrote = write(pipeEnds[1], text.data() + done, text.size() - done);
            if (wrote <= 0) {
                break;
            }
            done += static_cast<std::size_t>(wrote);
        }
        _exit(code);
    }
    close(pipeEnds[1]);
    LimitedRun run;
    char chunk[4096];
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        run.out.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(FullDiskTest, EveryFileIsWholeOrNamedAsNotWritten) {
    const stdfs::path base =
        stdfs::temp_directory_path() / ("quadsim_full_disk_" + std::to_string(getpid()));
    stdfs::remove_all(base);
    // The same run with room for everything: what each file must hold when it is there.
    const simulator_test::SimulatorRun whole = simulator_test::RunSimulator("full_disk_whole", {});
    ASSERT_EQ(whole.exitCode, 0);
    const std::map<std::string, std::string> wholeText = {{"trace.csv", whole.traceText},
                                                          {"capture.jsonl", whole.captureText},
                                                          {"log.txt", whole.logText}};
    const std::vector<std::string> names = {"trace.csv", "capture.jsonl", "joints.svg",
                                            "log.txt",   "run.mcap",      "viewer.html"};
    // Two starts play more frames than the spool keeps in memory: its file cannot grow either.
    const std::vector<std::pair<rlim_t, const char*>> runs = {
        {rlim_t{16} << 10, "1"}, {rlim_t{256} << 10, "1"}, {rlim_t{64} << 10, "2"}};
    for (const auto& [limit, starts] : runs) {
        const bool oneStart = std::string_view(starts) == "1";
        const stdfs::path dir = base / std::to_string(limit);
        const LimitedRun run = RunWithFileSizeLimit(dir, limit, starts);
        EXPECT_EQ(run.exitCode, host::sim::kExitFailed) << limit << ": " << run.out;
        const std::string filesLine = run.out.substr(run.out.rfind("files:"));
        for (const std::string& name : names) {
            const stdfs::path path = dir / name;
            const bool listed = filesLine.find(" " + path.string()) != std::string::npos;
            // The reason: the write's own error, that one failed while the run streamed it, or
            // that the frames it is made from could not be kept.
            const std::string notWritten = "not written: " + path.string() + " (";
            const bool named =
                run.out.find(notWritten + "File too large)\n") != std::string::npos ||
                run.out.find(notWritten + "a write failed during the run)\n") !=
                    std::string::npos ||
                run.out.find(notWritten +
                             "the played frames could not be kept: File too large)\n") !=
                    std::string::npos;
            EXPECT_EQ(stdfs::exists(path), listed) << limit << " " << name << ": " << run.out;
            EXPECT_NE(listed, named) << limit << " " << name << ": " << run.out;
            EXPECT_FALSE(stdfs::exists(dir / (name + ".part"))) << limit << " " << name;
            if (listed && oneStart && wholeText.contains(name)) {
                EXPECT_EQ(ReadFile(path), wholeText.at(name)) << limit << " " << name;
            }
        }
        if (!oneStart) {
            EXPECT_NE(run.out.find("(the played frames could not be kept: File too large)"),
                      std::string::npos)
                << run.out;
        } else if (limit < whole.captureText.size()) {
            EXPECT_FALSE(stdfs::exists(dir / "capture.jsonl")) << limit << ": it cannot fit";
        }
    }
    stdfs::remove_all(base);
}

}  // namespace
