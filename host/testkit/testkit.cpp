/*
 * Turns a test's settings into command-line words, runs quadsim's own main function on them within
 * the process, and reads back the files it left. The builder methods just append to the word list,
 * so the order of calls is the order of the words. Run works on a copy of that list and calls the
 * program twice, first for the motion and then to decode its capture. The counting and searching
 * methods work on text already in the result and touch no file.
 */
#include "quadsim/testkit.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "quadsim/simulator.h"
#include "testkit_files.h"

namespace quadsim::testkit {
namespace {

namespace fs = std::filesystem;

// quadsim's whole program, run here on `words`: its exit status, output and errors.
int RunQuadsim(const std::vector<std::string>& words, std::string& out, std::string& err) {
    // The views borrow from the caller's words, which outlive this call.
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    static const std::atomic<bool> kNeverInterrupted{false};
    std::istringstream in;
    std::ostringstream outText, errText;
    const int status = host::sim::Main(arguments, {in, outText, errText, &kNeverInterrupted});
    out = outText.str();
    err = errText.str();
    return status;
}

// A trace row (frame,time_ms,vector,sub,...) whose sub is 0; never the header.
bool IsFirstFrameOfAVector(const std::string& row) {
    // Skips three commas to reach the fourth field. In "12,240,3,0,5" that leaves "0,", a match; a
    // sub of 10 fails because the comma is compared too.
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        at = row.find(',', at);
        if (at == std::string::npos) {
            return false;
        }
        ++at;
    }
    return row.compare(at, 2, "0,") == 0;
}

}  // namespace

std::size_t RunResult::Frames() const {
    const std::vector<std::string> lines = Lines(trace);
    // The check for an empty trace keeps the unsigned subtraction from wrapping around.
    return lines.empty() ? 0 : lines.size() - 1;
}

std::size_t RunResult::Vectors() const {
    const std::vector<std::string> lines = Lines(trace);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), IsFirstFrameOfAVector));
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

Simulation& Simulation::Objects(std::vector<std::string> objects) {
    std::string list;
    for (const std::string& object : objects) {
        // Names are joined by commas into one word: "A" and "b/C.so" become "A,b/C.so".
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
    // Lives until the return, so every file must be read into the result before then.
    const TemporaryDirectory dir;
    const fs::path out = dir.Path() / "out";
    std::vector<std::string> words = words_;
    words.insert(words.end(), {"--out", out.string()});
    RunResult result;
    result.exitStatus = RunQuadsim(words, result.out, result.err);
    result.trace = ReadFile(out / "trace.csv");
    result.capture = ReadFile(out / "capture.jsonl");
    result.log = ReadFile(out / "log.txt");
    result.sandbox = ReadDirectory(out / "sandbox");
    std::vector<std::string> decode = {"decode", (out / "capture.jsonl").string()};
    for (const std::string& file : objectFiles_) {
        decode.insert(decode.end(), {"--object-file", file});
    }
    std::string decoded, errors;
    // When there is no capture or decoding fails, decoded stays empty and exitStatus remains that
    // of the motion's run.
    if (fs::exists(out / "capture.jsonl") && RunQuadsim(decode, decoded, errors) == 0) {
        result.decoded = Lines(decoded);
    }
    return result;
}

}  // namespace quadsim::testkit
