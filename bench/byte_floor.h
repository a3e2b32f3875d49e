// The floor of a run's files: their very bytes, with run.mcap's chunks compressed again from
// their content as the recording compresses them, written to the same file system. Nothing is
// formatted, decoded or laid out: what is left is compression and the file system's own work.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class ByteFloor {
  public:
    // Reads every file of the run in `runDirectory` (run.mcap's chunks decompressed).
    explicit ByteFloor(const std::filesystem::path& runDirectory);
    ~ByteFloor();
    ByteFloor(const ByteFloor&) = delete;
    ByteFloor& operator=(const ByteFloor&) = delete;

    // Writes the same files into `directory` (an existing one); false on any failure.
    bool WriteTo(const std::filesystem::path& directory);

    std::size_t Bytes() const;
    // run.mcap's chunks, each as its records before compression.
    std::vector<std::string_view> Chunks() const;

  private:
    // A file as pieces in order: plain bytes, or a chunk's content to be compressed.
    struct Piece {
        bool compress;
        std::string bytes;
    };
    struct File {
        std::string name;
        std::vector<Piece> pieces;
    };
    struct Compressor;

    std::vector<File> files_;
    std::unique_ptr<Compressor> compressor_;
};

}  // namespace bench
