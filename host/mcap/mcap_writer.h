// A small writer of MCAP files: header, schemas and channels, messages in zstd-compressed chunks
// with their message indexes, then a summary (schemas, channels, statistics, chunk indexes and
// summary offsets) and a footer with its CRC, so that readers can seek. The same calls give the
// same bytes: nothing depends on the clock or the machine.
//
// The file is written as it is made: each chunk goes out once it fills, and what the writer keeps
// is the open chunk and a small index of each chunk written, from which the summary is made. A
// run's length costs memory only in those indexes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::mcap {

// The zstd level chunks are compressed at: on a run's real chunks level 1 is both the fastest and
// the smallest of levels 1 to 3 (make bench shows the three).
inline constexpr int kZstdLevel = 1;

// Where a file's bytes go, in order.
using Output = std::function<void(std::string_view bytes)>;

class McapWriter {
  public:
    // Writes into `out`, starting with the header; chunks are closed and written once their
    // records reach `chunkBytes` uncompressed.
    McapWriter(Output out, std::string_view profile, std::size_t chunkBytes = 512 * 1024);
    ~McapWriter();
    McapWriter(const McapWriter&) = delete;
    McapWriter& operator=(const McapWriter&) = delete;

    // Ids count from 1; a schema's `encoding` is e.g. "jsonschema".
    uint16_t AddSchema(std::string_view name, std::string_view encoding, std::string_view data);
    // `metadata`: the channel's key and value pairs, in the order given.
    uint16_t AddChannel(
        uint16_t schemaId, std::string_view topic, std::string_view messageEncoding,
        std::span<const std::pair<std::string_view, std::string_view>> metadata = {});

    // Messages are written in the order given; `logTimeNs` is also their publish time. A channel
    // id that AddChannel did not give is refused (std::invalid_argument).
    void AddMessage(uint16_t channelId, uint64_t logTimeNs, std::string_view data);
    // The same with the data appended by `writeData` to the string it is given (it only appends):
    // a large message goes into its chunk without a copy of its own.
    void AddMessage(uint16_t channelId, uint64_t logTimeNs,
                    const std::function<void(std::string&)>& writeData);

    // Closes the last chunk and writes the summary and the footer.
    void Finish();

  private:
    struct ChunkIndex {
        uint64_t startTime, endTime, offset, length;
        std::map<uint16_t, uint64_t> messageIndexOffsets;
        uint64_t messageIndexLength, compressedSize, uncompressedSize;
        std::string_view compression;
    };

    void CloseChunk();
    // Into the output, counted and (up to the data end) taken into the data section's CRC.
    void Write(std::string_view bytes);

    // The compression state, kept from chunk to chunk: made afresh for each, its tables cost
    // more than compressing.
    struct Compressor;
    std::unique_ptr<Compressor> compressor_;
    Output out_;
    uint64_t written_ = 0;  // bytes into `out_`: the offset of the next record
    uint32_t dataCrc_ = 0;  // of those bytes
    std::string record_;    // a record or a few, made before they are written
    std::size_t chunkBytes_;
    std::vector<std::string> schemaRecords_;
    std::vector<std::string> channelRecords_;
    struct ChannelState {
        uint32_t sequence = 0;
        uint64_t count = 0;
        std::vector<std::pair<uint64_t, uint64_t>> chunkMessages;  // the open chunk's: time, offset
    };
    std::vector<ChannelState> channels_;  // by id, from 1

    // The open chunk.
    std::string chunk_;
    uint64_t chunkStart_ = 0, chunkEnd_ = 0;

    std::vector<ChunkIndex> chunkIndexes_;
    uint64_t messageCount_ = 0;
    uint64_t firstTime_ = UINT64_MAX, lastTime_ = 0;
};

// The CRC-32 (IEEE 802.3, as zlib computes it) of `bytes`, continuing from `crc`.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace host::mcap
