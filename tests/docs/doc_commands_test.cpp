// Every command the README and docs/ show in a shell block stays runnable: a simulator command is
// taken by the simulator's own settings parser, a make target is one the Makefile has, a script
// run by node, python3 or bash is a file of the repository, and every other program is one of the
// few outside tools the documents name on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quadsim/settings.h"
#include "source_files.h"

namespace {

using docs_test::kRoot;
using docs_test::Read;

struct Shown {
    std::string where;  // file:line
    std::string line;
};

// Whether a quote opened in `text` is still open at its end (a comment opens none).
bool InQuote(std::string_view text) {
    char quote = 0;
    char before = ' ';
    for (const char c : text) {
        if (quote == 0 && c == '#' && (before == ' ' || before == '\t')) {
            break;
        }
        if (quote == 0 && (c == '\'' || c == '"')) {
            quote = c;
        } else if (c == quote) {
            quote = 0;
        }
        before = c;
    }
    return quote != 0;
}

// The lines of every ```sh block of the README and of docs/*.md.
std::vector<Shown> ShownCommands() {
    std::vector<std::filesystem::path> files = {kRoot / "README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(kRoot / "docs")) {
        if (entry.path().extension() == ".md") {
            files.push_back(entry.path());
        }
    }
    std::vector<Shown> shown;
    for (const auto& file : files) {
        std::istringstream text(Read(file));
        std::string line;
        bool inBlock = false;
        const std::size_t first = shown.size();
        for (int number = 1; std::getline(text, line); ++number) {
            if (line.starts_with("```")) {
                inBlock = !inBlock && line == "```sh";
                continue;
            }
            if (!inBlock) {
                continue;
            }
            // A line ended by a backslash, or inside a quote, goes on in the next one.
            std::string* open = shown.size() > first ? &shown.back().line : nullptr;
            if (open != nullptr && open->ends_with('\\')) {
                open->back() = ' ';
                *open += line;
            } else if (open != nullptr && InQuote(*open)) {
                *open += ' ' + line;
            } else {
                shown.push_back({file.filename().string() + ":" + std::to_string(number), line});
            }
        }
    }
    return shown;
}

// The words of one command, as a shell splits them: quotes kept together, a comment dropped.
std::vector<std::string> Words(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : command) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '#' && !inWord) {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// The commands of a line: split at pipes, without environment settings and redirections.
std::vector<std::vector<std::string>> Commands(const std::string& line) {
    std::vector<std::vector<std::string>> commands(1);
    for (const std::string& word : Words(line)) {
        if (word == "|" || word == "&&") {
            commands.emplace_back();
        } else if (word == ">" || word.starts_with(">")) {
            commands.back().push_back(">");
        } else if (commands.back().empty() && word.find('=') != std::string::npos) {
            continue;  // FOO=bar before the program
        } else {
            commands.back().push_back(word);
        }
    }
    for (auto& command : commands) {
        if (const auto redirect = std::find(command.begin(), command.end(), ">");
            redirect != command.end()) {
            command.erase(redirect, command.end());
        }
    }
    std::erase_if(commands, [](const auto& command) { return command.empty(); });
    return commands;
}

std::set<std::string> MakeTargets() {
    std::set<std::string> targets;
    const std::regex rule(R"(^([A-Za-z0-9_.-]+)\s*:(?!=))");
    std::istringstream makefile(Read(kRoot / "Makefile"));
    std::string line;
    while (std::getline(makefile, line)) {
        std::smatch match;
        if (std::regex_search(line, match, rule)) {
            targets.insert(match[1]);
        }
    }
    return targets;
}

// Why the command cannot run as shown; empty when it can.
std::string Problem(const std::vector<std::string>& command, const std::set<std::string>& targets) {
    static const std::set<std::string> kOutsideTools = {
        "ros2",   "jq",    "cd",    "cat",  "cp",       "grep",
        "export", "ctest", "cmake", "perf", "valgrind", "callgrind_annotate"};
    const std::string& program = command[0];
    if (program == "build/host/quadsim/quadsim" || program == "quadsim") {
        const std::vector<std::string_view> arguments(command.begin() + 1, command.end());
        const auto parsed = host::sim::ParseSettings(arguments);
        if (const auto* error = std::get_if<host::sim::SettingsError>(&parsed)) {
            return "quadsim refuses it: " + error->message;
        }
        return {};
    }
    if (program == "make") {
        for (std::size_t i = 1; i < command.size(); ++i) {
            if (command[i].find('=') == std::string::npos && !targets.contains(command[i])) {
                return "the Makefile has no target " + command[i];
            }
        }
        return {};
    }
    if (program == "node" || program == "python3" || program == "bash") {
        for (std::size_t i = 1; i < command.size(); ++i) {
            if (!command[i].starts_with("-")) {
                return std::filesystem::exists(kRoot / command[i]) ? "" : "no file " + command[i];
            }
        }
        return "no script named";
    }
    if (program.starts_with("build/")) {
        return {};  // a test or tool binary of the build, which the build makes
    }
    if (kOutsideTools.contains(program)) {
        return {};
    }
    return "an unknown program " + program + " (add it here if the docs mean to name it)";
}

TEST(DocCommandsTest, EveryShownCommandRuns) {
    const std::set<std::string> targets = MakeTargets();
    int checked = 0;
    for (const Shown& shown : ShownCommands()) {
        for (const auto& command : Commands(shown.line)) {
            EXPECT_EQ(Problem(command, targets), "") << shown.where << ": " << shown.line;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10) << "the documents show hardly any command";
}

TEST(DocCommandsTest, ACommandIsSplitAsAShellSplitsIt) {
    const auto commands = Commands(
        "CHROMIUM=x build/host/quadsim/quadsim decode --json 'a b' | jq 'select(.problem)' # x");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0],
              (std::vector<std::string>{"build/host/quadsim/quadsim", "decode", "--json", "a b"}));
    EXPECT_EQ(commands[1], (std::vector<std::string>{"jq", "select(.problem)"}));
    EXPECT_TRUE(InQuote("ros2 topic pub /t T \"{a: [1,"));
    EXPECT_FALSE(InQuote("jq 'select(.problem)' # it's"));
    EXPECT_EQ(Commands("quadsim model > robot.urdf")[0],
              (std::vector<std::string>{"quadsim", "model"}));
    EXPECT_NE(Problem({"build/host/quadsim/quadsim", "--no-such-setting"}, {}), "");
    EXPECT_NE(Problem({"make", "no-such-target"}, {"run"}), "");
    EXPECT_EQ(Problem({"make", "run", "JOBS=4"}, {"run"}), "");
}

}  // namespace
