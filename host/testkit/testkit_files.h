// The kit's own files: a temporary directory that goes with its owner, and files read back.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quadsim::testkit {

class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
// Every file in `dir` by name; nothing when there is no such directory.
std::map<std::string, std::string> ReadDirectory(const std::filesystem::path& dir);
std::vector<std::string> Lines(const std::string& text);

}  // namespace quadsim::testkit
