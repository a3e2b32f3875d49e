// `quadsim new-object NAME DIR`: writes a small, complete object directory to build against the
// installed kit: its CMakeLists.txt, the object, its program, a test written with the test kit
// and a README.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace host::sim {

// The scaffold's files, each a template in which @NAME@ stands for the object's name.
struct ScaffoldFile {
    std::string_view path;  // relative to DIR, @NAME@ replaced as in the text
    std::string_view text;
};
const std::vector<ScaffoldFile>& ScaffoldFiles();

// Exit status 0 when written; 2, with one line on `err`, for a NAME that is not an identifier or
// a DIR that is not empty (or cannot be made); 1 when a file cannot be written.
int WriteNewObject(std::string_view name, const std::string& dir, std::ostream& out,
                   std::ostream& err);

}  // namespace host::sim
