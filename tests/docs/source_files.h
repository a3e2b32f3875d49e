// The repository's own files, as the documents' tests read them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace docs_test {

inline const std::filesystem::path kRoot = QUADSIM_SOURCE_DIR;

inline std::string Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace docs_test
