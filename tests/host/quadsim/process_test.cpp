// quadsim as a person runs it, as a process of its own: Ctrl-C and kill during a real-time run,
// the capture reaching the file line by line meanwhile, and decode --follow on a file that does
// not exist yet.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quadsim/interrupt.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A directory of its own under the test's temporary directory.
fs::path FreshDir(const std::string& name) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("quadsim_process_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts quadsim with `arguments`, its standard output and error going to the two descriptors. A
// cross-built quadsim runs under its emulator, as the tests themselves do.
pid_t Start(const std::vector<std::string>& arguments, int stdoutFd, int stderrFd) {
    std::istringstream emulator(QUADSIM_EMULATOR);
    std::vector<std::string> words{std::istream_iterator<std::string>(emulator), {}};
    words.push_back(QUADSIM_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t child = fork();
    if (child == 0) {
        dup2(stdoutFd, STDOUT_FILENO);
        dup2(stderrFd, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Waits up to `limit` for `ready`; false when it never held.
bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The child's exit status, 1000 and the signal when a signal ended it, or -1 when it did not
// end within `limit` (it is then killed).
int ExitStatus(pid_t child, std::chrono::seconds limit) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);  // killed
}

TEST(InterruptTest, ASignalStopsARealTimeRunAsAtItsEndWithEveryFileWhole) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path dir = FreshDir("interrupt_" + std::to_string(signal));
        const fs::path out = dir / "out";
        const int said = open((dir / "said.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(said, 0);
        const pid_t child = Start({"--realtime", "--out", out.string()}, said, said);
        close(said);
        ASSERT_GT(child, 0);

        // The motion is under way once the effector has been sent a vector (selector 21). In
        // real time each capture line reaches the file whole as it is made, long before the
        // capture would fill a block. The run is held still while its capture is read, so that
        // no write is caught half done.
        std::string capture;
        const bool playing = WaitFor(
            [&] {
                int stopped = 0;
                kill(child, SIGSTOP);
                waitpid(child, &stopped, WUNTRACED);
                capture = ReadFile(out / "capture.jsonl");
                if (capture.find("\"sel\":21,") != std::string::npos) {
                    return true;
                }
                kill(child, SIGCONT);
                return false;
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(playing) << ReadFile(dir / "said.txt");
        EXPECT_EQ(capture.back(), '\n') << "a line cut in the middle reached the file";
        ASSERT_EQ(kill(child, signal), 0);
        ASSERT_EQ(kill(child, SIGCONT), 0);
        EXPECT_EQ(ExitStatus(child, std::chrono::seconds(30)), host::sim::kExitInterrupted);

        const std::string summary = ReadFile(dir / "said.txt");
        EXPECT_NE(summary.find(" s of robot time; interrupted at "), std::string::npos) << summary;
        EXPECT_NE(summary.find("motion did not complete: interrupted; "), std::string::npos)
            << summary;
        const std::string log = ReadFile(out / "log.txt");
        const std::string mark = "quadsim: interrupted at ";
        ASSERT_NE(log.find(mark), std::string::npos) << log;
        const long stoppedAt = std::stol(log.substr(log.find(mark) + mark.size()));

        // Every capture line whole, and the stop and the destroy sent as at a run's end.
        capture = ReadFile(out / "capture.jsonl");
        ASSERT_FALSE(capture.empty());
        EXPECT_EQ(capture.back(), '\n');
        std::istringstream lines(capture);
        std::vector<int> lifecycle;
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
            ASSERT_FALSE(record.is_discarded()) << line;
            if (record.value("from", -1) == 0 && record.contains("sel") &&
                record["event"] == "call") {
                lifecycle.push_back(record["sel"].get<int>());
            }
        }
        EXPECT_EQ(lifecycle, (std::vector<int>{0, 1, 2, 3})) << "init, start, stop, destroy";

        // The queue was dropped: no frame was played after the interrupt.
        const std::string trace = ReadFile(out / "trace.csv");
        ASSERT_EQ(trace.back(), '\n');
        std::istringstream rows(trace);
        std::string row;
        std::getline(rows, row);  // the header
        while (std::getline(rows, row)) {
            EXPECT_LE(std::stol(row.substr(row.find(',') + 1)), stoppedAt) << row;
        }
        const std::string mcap = ReadFile(out / "run.mcap");
        const std::string magic = "\x89MCAP0\r\n";
        ASSERT_GT(mcap.size(), 2 * magic.size());
        EXPECT_EQ(mcap.substr(0, magic.size()), magic);
        EXPECT_EQ(mcap.substr(mcap.size() - magic.size()), magic) << "the recording is closed";
        const std::string page = ReadFile(out / "viewer.html");
        EXPECT_NE(page.find("</html>"), std::string::npos);
        EXPECT_NE(ReadFile(out / "joints.svg").find("</svg>"), std::string::npos);
    }
}

TEST(InterruptTest, ASecondSignalEndsTheProcessAtOnce) {
    const pid_t child = fork();
    if (child == 0) {
        const std::atomic<bool>& interrupted = host::sim::StopOnInterrupt();
        raise(SIGINT);
        if (!interrupted.load()) {
            _exit(2);  // the first one must only ask
        }
        raise(SIGINT);
        _exit(3);  // not reached
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(ExitStatus(child, std::chrono::seconds(10)), host::sim::kExitInterrupted);
}

TEST(DecodeFollowTest, WaitsForAFileNotYetCreatedAndPrintsWhatComes) {
    const fs::path dir = FreshDir("follow");
    const fs::path file = dir / "capture.jsonl";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child = Start({"decode", "--follow", file.string()}, pipeFds[1], err);
    close(pipeFds[1]);
    close(err);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(
        WaitFor([&] { return ReadFile(dir / "err.txt").find("waiting for") != std::string::npos; },
                std::chrono::seconds(10)))
        << ReadFile(dir / "err.txt");
    {
        std::ofstream capture(file);
        capture << R"({"event":"object","oid":6,"name":"StanceDrill"})" << '\n';
    }
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    std::string printed;
    const bool seen = WaitFor(
        [&] {
            char buffer[256];
            for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
                printed.append(buffer, static_cast<std::size_t>(n));
            }
            return printed.find("object 6 StanceDrill\n") != std::string::npos;
        },
        std::chrono::seconds(10));
    kill(child, SIGTERM);
    ExitStatus(child, std::chrono::seconds(10));
    close(pipeFds[0]);
    EXPECT_TRUE(seen) << printed;
}

}  // namespace
