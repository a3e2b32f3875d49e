/*
 * Writes a new object's directory from templates by putting the object's name in place of a token,
 * in the file names as well as in their text. The name and the directory are both checked before
 * anything is created, so a refusal with status 2 writes no file.
 */
#include "new_object.h"

#include <filesystem>
#include <fstream>

#include "modules/object_file.h"

namespace host::sim {

std::string_view ScaffoldCMakeLists();
std::string_view ScaffoldObjectHeader();
std::string_view ScaffoldObjectSource();
std::string_view ScaffoldProgram();
std::string_view ScaffoldTest();
std::string_view ScaffoldReadme();

namespace {

std::string WithName(std::string_view text, std::string_view name) {
    std::string out;
    constexpr std::string_view kToken = "@NAME@";
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(kToken, at)) != std::string_view::npos;) {
        out.append(text.substr(at, found - at)).append(name);
        at = found + kToken.size();
    }
    return out.append(text.substr(at));
}

}  // namespace

// The table holds views, not copies, so the templates' characters must last as long as the program
// uses it.
const std::vector<ScaffoldFile>& ScaffoldFiles() {
    static const std::vector<ScaffoldFile> files = {
        {"CMakeLists.txt", ScaffoldCMakeLists()}, {"@NAME@.h", ScaffoldObjectHeader()},
        {"@NAME@.cpp", ScaffoldObjectSource()},   {"@NAME@_program.cpp", ScaffoldProgram()},
        {"@NAME@_test.cpp", ScaffoldTest()},      {"README.md", ScaffoldReadme()},
    };
    return files;
}

int WriteNewObject(std::string_view name, const std::string& dir, std::ostream& out,
                   std::ostream& err) {
    namespace fs = std::filesystem;
    if (!modules::IsModuleName(name)) {
        err << "quadsim: new-object needs a NAME that is an identifier (letters, digits and _, "
               "not first a digit, at most "
            << modules::kMaxModuleName << " characters), got '" << name << "'\n";
        return 2;
    }
    std::error_code error;
    // The link itself is looked at, not its target, so a symbolic link is refused even when it
    // leads to an empty directory. A directory that cannot be read counts as not empty.
    const fs::file_status status = fs::symlink_status(dir, error);
    if (fs::exists(status) && (!fs::is_directory(status) || !fs::is_empty(dir, error))) {
        err << "quadsim: new-object writes into a new or empty directory; '" << dir
            << "' is not one\n";
        return 2;
    }
    fs::create_directories(dir, error);
    if (error) {
        err << "quadsim: new-object cannot make '" << dir << "': " << error.message() << '\n';
        return 2;
    }
    for (const ScaffoldFile& file : ScaffoldFiles()) {
        const fs::path path = fs::path(dir) / WithName(file.path, name);
        std::ofstream stream(path, std::ios::binary);
        stream << WithName(file.text, name);
        // Flushing brings out a failed open as well as a failed write. Files written before the
        // failure stay.
        if (!stream.flush()) {
            err << "quadsim: cannot write " << path.string() << '\n';
            return 1;
        }
    }
    out << "wrote the object " << name << " into " << dir << "; build and test it with\n"
        << "  cmake -S " << dir << " -B " << dir
        << "/build -DCMAKE_PREFIX_PATH=<the kit's prefix>\n"
        << "  cmake --build " << dir << "/build && ctest --test-dir " << dir << "/build\n";
    return 0;
}

}  // namespace host::sim
