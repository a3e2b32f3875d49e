/*
 * Reads a finished run's files into memory once, then writes the same set out again as often as
 * asked. The constructor cuts run.mcap at its chunks into plain and decompressed pieces, while
 * another file stays one plain piece. Writing takes the pieces in order and compresses only the
 * marked ones, with a context and buffer kept between calls, so reading and decompressing stay out
 * of a timed write.
 */
#include "byte_floor.h"

#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "mcap/mcap_writer.h"

namespace bench {
namespace {

constexpr uint8_t kChunkOpcode = 0x06;
constexpr std::size_t kMagicBytes = 8;

// Copied out with memcpy, since a record's fields may lie at any offset. The value is taken in the
// CPU's own byte order, which fits MCAP's little-endian numbers on a little-endian CPU.
uint64_t Read64(const std::string& bytes, std::size_t at) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

uint32_t Read32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A chunk record's content (opcode and length already read): start and end times, the
// uncompressed size and CRC, the compression's name, then the records' length and bytes.
// Only the records are compressed again; the record up to them is given back as it is.
std::string SplitChunk(const std::string& file, std::size_t content, std::size_t length,
                       std::string& records) {
    const std::size_t nameAt = content + 8 + 8 + 8 + 4;
    // With the name "zstd" the name's length field is at content + 28, so the records start at
    // content + 28 + 4 + 4 + 8 = content + 44.
    const std::size_t recordsAt = nameAt + 4 + Read32(file, nameAt) + 8;
    const std::size_t uncompressed = Read64(file, content + 16);
    records.resize(uncompressed);
    const std::size_t size = ZSTD_decompress(records.data(), uncompressed, file.data() + recordsAt,
                                             content + length - recordsAt);
    if (ZSTD_isError(size) != 0 || size != uncompressed) {
        throw std::runtime_error("run.mcap: a chunk does not decompress");
    }
    // Starts 9 bytes back to take in the opcode and the length: 9 + 44 = 53 bytes with a
    // four-letter name.
    return file.substr(content - 9, recordsAt - (content - 9));
}

}  // namespace

struct ByteFloor::Compressor {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::string output;
    ~Compressor() { ZSTD_freeCCtx(context); }
};

ByteFloor::ByteFloor(const std::filesystem::path& runDirectory)
    : compressor_(std::make_unique<Compressor>()) {
    for (const auto& entry : std::filesystem::directory_iterator(runDirectory)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        File file{entry.path().filename().string(), {}};
        std::string bytes = ReadFile(entry.path());
        if (file.name != "run.mcap") {
            file.pieces.push_back({false, std::move(bytes)});
            files_.push_back(std::move(file));
            continue;
        }
        std::size_t plainFrom = 0;
        // The closing magic is 8 bytes, one short of a record's opcode and length, so the loop
        // ends there by itself.
        for (std::size_t at = kMagicBytes; at + 9 <= bytes.size();) {
            const auto opcode = static_cast<uint8_t>(bytes[at]);
            const std::size_t length = Read64(bytes, at + 1);
            if (opcode == kChunkOpcode) {
                std::string records;
                const std::string head = SplitChunk(bytes, at + 9, length, records);
                // The plain bytes since the last chunk and this chunk's head make one piece, so
                // the records follow straight after it when written.
                file.pieces.push_back({false, bytes.substr(plainFrom, at - plainFrom) + head});
                file.pieces.push_back({true, std::move(records)});
                plainFrom = at + 9 + length;
            }
            at += 9 + length;
        }
        // What follows the last chunk, down to the closing magic; without a chunk plainFrom is
        // still 0 and this is the whole file.
        file.pieces.push_back({false, bytes.substr(plainFrom)});
        files_.push_back(std::move(file));
    }
}

ByteFloor::~ByteFloor() = default;

bool ByteFloor::WriteTo(const std::filesystem::path& directory) {
    for (const File& file : files_) {
        // Each file made anew, as the run makes its own: truncating the one written before
        // instead costs the file system about half as much again (on ext4 a file truncated to
        // nothing is written out on its close), which would flatter what is set against it.
        const std::filesystem::path path = directory / file.name;
        ::unlink(path.c_str());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const Piece& piece : file.pieces) {
            if (!piece.compress) {
                out.write(piece.bytes.data(), static_cast<std::streamsize>(piece.bytes.size()));
                continue;
            }
            // The bound covers the worst case, so the output cannot run out of room; the buffer
            // keeps its capacity when a smaller piece comes next.
            compressor_->output.resize(ZSTD_compressBound(piece.bytes.size()));
            const std::size_t size = ZSTD_compressCCtx(
                compressor_->context, compressor_->output.data(), compressor_->output.size(),
                piece.bytes.data(), piece.bytes.size(), host::mcap::kZstdLevel);
            if (ZSTD_isError(size) != 0) {
                return false;
            }
            out.write(compressor_->output.data(), static_cast<std::streamsize>(size));
        }
        // Closing flushes what the stream still holds, so a failed open, write or flush shows in
        // the one check after it.
        out.close();
        if (!out) {
            return false;
        }
    }
    return true;
}

// Chunks count with their decompressed size, so the total is not the size on disk.
std::size_t ByteFloor::Bytes() const {
    std::size_t total = 0;
    for (const File& file : files_) {
        for (const Piece& piece : file.pieces) {
            total += piece.bytes.size();
        }
    }
    return total;
}

// The views point into files_, which stays unchanged after the constructor, and are valid as long
// as this object lives.
std::vector<std::string_view> ByteFloor::Chunks() const {
    std::vector<std::string_view> chunks;
    for (const File& file : files_) {
        for (const Piece& piece : file.pieces) {
            if (piece.compress) {
                chunks.emplace_back(piece.bytes);
            }
        }
    }
    return chunks;
}

}  // namespace bench
