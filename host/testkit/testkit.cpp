#include "quadsim/testkit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quadsim::testkit {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs `words` (the program first) with standard output and error into the two files; the exit
// status, or -1 when the program could not be started or did not end by itself.
int Spawn(const std::vector<std::string>& words, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::size_t RunResult::Frames() const {
    const std::vector<std::string> lines = Lines(trace);
    return lines.empty() ? 0 : lines.size() - 1;
}

std::vector<std::string> RunResult::DecodedWith(std::string_view text) const {
    std::vector<std::string> found;
    for (const std::string& line : decoded) {
        if (line.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

std::string ProgramFromEnvironment(std::string fallback) {
    if (const char* named = std::getenv("QUADSIM"); named != nullptr && *named != '\0') {
        return named;
    }
    return fallback;
}

Simulation& Simulation::Objects(std::vector<std::string> objects) {
    std::string list;
    for (const std::string& object : objects) {
        list += (list.empty() ? "" : ",") + object;
        // An object file, as quadsim tells one from a module's name: decode reads its record.
        if (object.find('/') != std::string::npos || object.ends_with(".so")) {
            objectFiles_.push_back(object);
        }
    }
    words_.push_back("--objects");
    words_.push_back(list);
    return *this;
}

Simulation& Simulation::Isolate() {
    words_.push_back("--isolate");
    return *this;
}

Simulation& Simulation::Connect(std::string subject, std::string observer) {
    words_.push_back("--connect");
    words_.push_back(subject + "," + observer);
    return *this;
}

Simulation& Simulation::Setting(std::string word) {
    words_.push_back(std::move(word));
    return *this;
}

RunResult Simulation::Run() const {
    std::string pattern = (fs::temp_directory_path() / "quadsim-testkit-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("quadsim testkit: no temporary directory");
    }
    const fs::path dir = pattern;
    std::vector<std::string> words = {program_};
    words.insert(words.end(), words_.begin(), words_.end());
    words.insert(words.end(), {"--out", (dir / "out").string()});
    RunResult result;
    result.exitStatus = Spawn(words, dir / "stdout", dir / "stderr");
    result.out = ReadFile(dir / "stdout");
    result.err = ReadFile(dir / "stderr");
    const fs::path out = dir / "out";
    result.trace = ReadFile(out / "trace.csv");
    result.capture = ReadFile(out / "capture.jsonl");
    result.log = ReadFile(out / "log.txt");
    if (fs::is_directory(out / "sandbox")) {
        for (const auto& entry : fs::directory_iterator(out / "sandbox")) {
            result.sandbox[entry.path().filename().string()] = ReadFile(entry.path());
        }
    }
    std::vector<std::string> decode = {program_, "decode", (out / "capture.jsonl").string()};
    for (const std::string& file : objectFiles_) {
        decode.insert(decode.end(), {"--object-file", file});
    }
    if (fs::exists(out / "capture.jsonl") &&
        Spawn(decode, dir / "decoded", dir / "decode-errors") == 0) {
        result.decoded = Lines(ReadFile(dir / "decoded"));
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}

}  // namespace quadsim::testkit
