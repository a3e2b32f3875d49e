/*
 * Turns schemas, channels and timed messages into one MCAP byte stream that is handed on piece by
 * piece and never read back. Write is the single way out: it also advances the running CRC and the
 * byte count from which the file offsets in the indexes come. Schemas and channels go out at once,
 * while messages gather in a chunk that goes out, followed by its message indexes, when it is
 * full. Finish writes the last chunk, the data end and a summary built from what was remembered
 * along the way, so it must be the last call.
 */
#include "mcap_writer.h"

#ifdef QUADSIM_MCAP_ZSTD
#include <zstd.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <new>
#include <stdexcept>
#include <utility>

namespace host::mcap {
namespace {

// Opens the file and ends it. The length is given explicitly and counts eight bytes, the carriage
// return and line feed included.
constexpr std::string_view kMagic("\x89MCAP0\r\n", 8);

enum Opcode : uint8_t {
    kHeader = 0x01,
    kFooter = 0x02,
    kSchema = 0x03,
    kChannel = 0x04,
    kMessage = 0x05,
    kChunk = 0x06,
    kMessageIndex = 0x07,
    kChunkIndex = 0x08,
    kStatistics = 0x0b,
    kSummaryOffset = 0x0e,
    kDataEnd = 0x0f,
};

// Little-endian fields as the format lays them out, each appended whole.
template <typename T>
void Put(std::string& out, T value) {
    char bytes[sizeof(T)];
    // Shifting gives the same bytes on a host of either byte order: a uint16_t 0x0102 becomes 02
    // 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
    }
    out.append(bytes, sizeof bytes);
}

void PutString(std::string& out, std::string_view text) {
    Put<uint32_t>(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// A record written in place: OpenRecord puts its opcode and room for its length, which
// CloseRecord fills in once the content follows.
std::size_t OpenRecord(std::string& out, Opcode opcode) {
    Put<uint8_t>(out, opcode);
    // An index and not a pointer, as the string may move its storage while the content is
    // appended.
    const std::size_t lengthAt = out.size();
    Put<uint64_t>(out, 0);
    return lengthAt;
}

void CloseRecord(std::string& out, std::size_t lengthAt) {
    // Neither the opcode nor the length field counts. A record opened in an empty string has
    // lengthAt 1; with 5 bytes of content the size is 14, and 14 - 1 - 8 gives 5.
    const uint64_t length = out.size() - lengthAt - sizeof length;
    for (std::size_t i = 0; i < sizeof length; ++i) {
        out[lengthAt + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    }
}

void PutRecord(std::string& out, Opcode opcode, std::string_view content) {
    const std::size_t lengthAt = OpenRecord(out, opcode);
    out += content;
    CloseRecord(out, lengthAt);
}

std::string Record(Opcode opcode, std::string_view content) {
    std::string record;
    PutRecord(record, opcode, content);
    return record;
}

// A map<uint16, uint64> with its byte length in front.
void PutCountMap(std::string& out, const std::map<uint16_t, uint64_t>& map) {
    // Ten bytes an entry, two of key and eight of value, so three entries announce 30. The map
    // yields its keys in ascending order.
    Put<uint32_t>(out, static_cast<uint32_t>(map.size() * 10));
    for (const auto& [key, value] : map) {
        Put<uint16_t>(out, key);
        Put<uint64_t>(out, value);
    }
}

// Eight tables: a byte's CRC, then the same byte followed by one to seven zero bytes, so that the
// CRC takes eight bytes a step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Runs at compile time. The first table divides each byte bit by bit by the reflected polynomial;
// every later table takes the entry of the one before and pushes one more zero byte through the
// first.
constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            t[k][n] = t[0][t[k - 1][n] & 0xff] ^ (t[k - 1][n] >> 8);
        }
    }
    return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

// Eight bytes a step through the tables, on the CRC register (not inverted).
uint32_t CrcByTables(const uint8_t* at, const uint8_t* end, uint32_t crc) {
    const auto& t = kCrcTables;
    for (; end - at >= 8; at += 8) {
        // The register only overlaps the first four of the eight bytes. The byte at[0] has seven
        // more after it in this step and so takes t[7], down to at[7], which has none and takes
        // t[0].
        const uint32_t low = crc ^ (uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                                    uint32_t{at[3]} << 24);
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
              t[4][low >> 24] ^ t[3][at[4]] ^ t[2][at[5]] ^ t[1][at[6]] ^ t[0][at[7]];
    }
    // The up to seven bytes left over, one at a time.
    for (; at != end; ++at) {
        crc = t[0][(crc ^ *at) & 0xff] ^ (crc >> 8);
    }
    return crc;
}

#if defined(__x86_64__)
// The same CRC by carry-less multiplication, as in Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ": four 16-byte lanes folded forward 64 bytes a step, folded into one,
// then the last 128 bits reduced to 32 (Barrett). The constants are that paper's for the
// bit-reflected polynomial: powers of x modulo it for a fold over 64 bytes, over 16 and over the
// last 64 bits, then the polynomial itself and its Barrett quotient.
#define QUADSIM_CLMUL __attribute__((target("pclmul,sse4.1")))

// An unaligned load, since the bytes may start at any address.
QUADSIM_CLMUL __m128i Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Moves a lane forward over the data: its high and low halves are each multiplied by their own
// constant in `k`, and both products are XORed into the data found there.
QUADSIM_CLMUL __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00)),
        next);
}

// `size` is at least 64 and a multiple of 16.
QUADSIM_CLMUL uint32_t CrcByFolding(const uint8_t* at, std::size_t size, uint32_t crc) {
    // _mm_set_epi64x takes the high half first, so the second number of each pair is the one that
    // multiplies the low half of a lane.
    const __m128i fourLanes = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i oneLane = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i last64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    // The register so far enters by XOR into the first four bytes, just as in the table version.
    __m128i x1 = _mm_xor_si128(Load(at), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(at + 16);
    __m128i x3 = Load(at + 32);
    __m128i x4 = Load(at + 48);
    for (at += 64, size -= 64; size >= 64; at += 64, size -= 64) {
        x1 = Fold(x1, fourLanes, Load(at));
        x2 = Fold(x2, fourLanes, Load(at + 16));
        x3 = Fold(x3, fourLanes, Load(at + 32));
        x4 = Fold(x4, fourLanes, Load(at + 48));
    }
    // The lanes lie 16 bytes apart, so they must be folded in data order, each into the next. Up
    // to three 16-byte blocks can remain: of 112 bytes, 64 fill the lanes and the loop below takes
    // 48.
    x1 = Fold(Fold(Fold(x1, oneLane, x2), oneLane, x3), oneLane, x4);
    for (; size >= 16; at += 16, size -= 16) {
        x1 = Fold(x1, oneLane, Load(at));
    }
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // From 128 bits to 96, then to 64: each time the lowest part is multiplied by its constant and
    // XORed into what lies above it.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, oneLane, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), last64, 0x00),
                       _mm_srli_si128(x1, 4));
    // Barrett: multiplying by the high constant gives the quotient, multiplying that by the
    // polynomial in the low half cancels the low 32 bits, and the remainder is left in the second
    // 32-bit word.
    const __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00));
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Must be true before CrcByFolding runs, as a processor without these instructions would stop on
// them. The processor is asked once and the answer kept.
bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}
#endif

}  // namespace

// `crc` is the finished CRC of the bytes before these, 0 when there are none. The inversion is
// undone on entry and made again on return, so Crc32(b, Crc32(a, 0)) is the CRC of a followed by
// b.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* const end = at + bytes.size();
    crc = ~crc;
#if defined(__x86_64__)
    if (bytes.size() >= 64 && CanFold()) {
        // Rounded down to whole 16-byte blocks, as folding requires: of 100 bytes, 96 are folded
        // and the tables take the last 4.
        const std::size_t folded = bytes.size() & ~std::size_t{15};
        crc = CrcByFolding(at, folded, crc);
        at += folded;
    }
#endif
    return ~CrcByTables(at, end, crc);
}

// Holds the zstd context and output buffer that all chunks share; in a build without zstd it is
// empty and chunks are stored as they are.
struct McapWriter::Compressor {
#ifdef QUADSIM_MCAP_ZSTD
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Where chunks are compressed to, kept from chunk to chunk (not zeroed: zstd writes it).
    std::unique_ptr<char[]> output;
    std::size_t outputSize = 0;

    Compressor() {
        if (context == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~Compressor() {
        ZSTD_freeCCtx(context);
    }
    // A copy would free the same context twice.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Valid until the next call.
    std::string_view Compress(std::string_view chunk) {
        // The most that zstd can need for this input, so the output always has room. The buffer
        // only grows, and growing it drops the previous result.
        const std::size_t bound = ZSTD_compressBound(chunk.size());
        if (bound > outputSize) {
            output = std::make_unique_for_overwrite<char[]>(bound);
            outputSize = bound;
        }
        const std::size_t size =
            ZSTD_compressCCtx(context, output.get(), bound, chunk.data(), chunk.size(), kZstdLevel);
        if (ZSTD_isError(size) != 0) {
            throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(size));
        }
        return {output.get(), size};
    }
#endif
};

// Defaulted here, where Compressor is a complete type, which a std::unique_ptr needs to delete it.
McapWriter::~McapWriter() = default;

// Already calls `out`, with the magic and the header record, so the output must be ready to take
// bytes by then.
McapWriter::McapWriter(Output out, std::string_view profile, std::size_t chunkBytes)
    : compressor_(std::make_unique<Compressor>()), out_(std::move(out)), chunkBytes_(chunkBytes) {
    chunk_.reserve(chunkBytes_);  // what a chunk fills to; kept from chunk to chunk
    std::string header;
    PutString(header, profile);
    PutString(header, "quadsim");
    record_ = kMagic;
    PutRecord(record_, kHeader, header);
    Write(record_);
}

// Everything written must pass through here: written_ is the file offset of the next byte, and
// dataCrc_ must cover all bytes from the opening magic on.
void McapWriter::Write(std::string_view bytes) {
    out_(bytes);
    dataCrc_ = Crc32(bytes, dataCrc_);
    written_ += bytes.size();
}

uint16_t McapWriter::AddSchema(std::string_view name, std::string_view encoding,
                               std::string_view data) {
    const auto id = static_cast<uint16_t>(schemaRecords_.size() + 1);
    std::string content;
    Put<uint16_t>(content, id);
    PutString(content, name);
    PutString(content, encoding);
    PutString(content, data);
    // Kept whole, since Finish repeats the record in the summary.
    schemaRecords_.push_back(Record(kSchema, content));
    Write(schemaRecords_.back());
    return id;
}

uint16_t McapWriter::AddChannel(
    uint16_t schemaId, std::string_view topic, std::string_view messageEncoding,
    std::span<const std::pair<std::string_view, std::string_view>> metadata) {
    const auto id = static_cast<uint16_t>(channelRecords_.size() + 1);
    std::string content;
    Put<uint16_t>(content, id);
    Put<uint16_t>(content, schemaId);
    PutString(content, topic);
    PutString(content, messageEncoding);
    // Built apart because the byte length of all pairs stands in front of them.
    std::string pairs;
    for (const auto& [key, value] : metadata) {
        PutString(pairs, key);
        PutString(pairs, value);
    }
    Put<uint32_t>(content, static_cast<uint32_t>(pairs.size()));
    content += pairs;
    channelRecords_.push_back(Record(kChannel, content));
    // Written at once while messages wait in chunk_, so a channel always precedes its messages in
    // the file.
    Write(channelRecords_.back());
    // Grows in step with channelRecords_, so that channel id n has its state at channels_[n - 1].
    channels_.emplace_back();
    return id;
}

void McapWriter::AddMessage(uint16_t channelId, uint64_t logTimeNs, std::string_view data) {
    AddMessage(channelId, logTimeNs, [data](std::string& out) { out += data; });
}

void McapWriter::AddMessage(uint16_t channelId, uint64_t logTimeNs,
                            const std::function<void(std::string&)>& writeData) {
    // Checked before anything changes, so a refused message leaves no trace in the chunk or the
    // counts.
    if (channelId == 0 || channelId > channels_.size()) {
        throw std::invalid_argument("mcap: a message on a channel never added");
    }
    ChannelState& channel = channels_[channelId - 1];
    // An empty chunk_ marks the first message of a chunk; its time replaces the range left from
    // the chunk before.
    if (chunk_.empty()) {
        chunkStart_ = logTimeNs;
        chunkEnd_ = logTimeNs;
    }
    chunkStart_ = std::min(chunkStart_, logTimeNs);
    chunkEnd_ = std::max(chunkEnd_, logTimeNs);
    // Where the record's opcode will be, counted in the uncompressed chunk; the message index
    // points there.
    const uint64_t offset = chunk_.size();
    channel.chunkMessages.emplace_back(logTimeNs, offset);
    // The record straight into the chunk, its length filled in once the data is there.
    const std::size_t lengthAt = OpenRecord(chunk_, kMessage);
    Put<uint16_t>(chunk_, channelId);
    // Runs on per channel across chunks, as CloseChunk does not reset it.
    Put<uint32_t>(chunk_, channel.sequence++);
    // The log time and then the publish time, which are the same here.
    Put<uint64_t>(chunk_, logTimeNs);
    Put<uint64_t>(chunk_, logTimeNs);
    // `writeData` may only append: lengthAt and the offsets noted for earlier messages count from
    // the start of chunk_.
    writeData(chunk_);
    CloseRecord(chunk_, lengthAt);
    ++channel.count;
    ++messageCount_;
    firstTime_ = std::min(firstTime_, logTimeNs);
    lastTime_ = std::max(lastTime_, logTimeNs);
    // Tested after the message is in, so no message is split and a chunk may exceed the limit.
    // With a limit of 1000 and 950 bytes present, a message of 69 data bytes adds 31 + 69 and
    // closes the chunk at 1050.
    if (chunk_.size() >= chunkBytes_) {
        CloseChunk();
    }
}

void McapWriter::CloseChunk() {
    if (chunk_.empty()) {
        return;
    }
#ifdef QUADSIM_MCAP_ZSTD
    const std::string_view compression = "zstd";
    const std::string_view compressed = compressor_->Compress(chunk_);
#else
    const std::string_view compression = "";
    // Only a view of chunk_, which must therefore stay unchanged until it is written.
    const std::string_view compressed = chunk_;
#endif

    ChunkIndex index{};
    index.compression = compression;
    index.startTime = chunkStart_;
    index.endTime = chunkEnd_;
    index.offset = written_;
    // The record's head, then the compressed records written from where they are.
    record_.clear();
    Put<uint8_t>(record_, kChunk);
    // Added up by hand because the compressed bytes never enter record_. With "zstd" and 1000
    // compressed bytes it is 44 + 1000 = 1044.
    Put<uint64_t>(record_, 8 + 8 + 8 + 4 + 4 + compression.size() + 8 + compressed.size());
    Put<uint64_t>(record_, chunkStart_);
    Put<uint64_t>(record_, chunkEnd_);
    Put<uint64_t>(record_, chunk_.size());
    // Over the uncompressed records, unlike dataCrc_, which covers the bytes as written.
    Put<uint32_t>(record_, Crc32(chunk_));
    PutString(record_, compression);
    Put<uint64_t>(record_, compressed.size());
    Write(record_);
    Write(compressed);
    // The whole record, with the nine bytes of opcode and length.
    index.length = written_ - index.offset;

    record_.clear();
    for (std::size_t at = 0; at < channels_.size(); ++at) {
        auto& entries = channels_[at].chunkMessages;
        if (entries.empty()) {
            continue;
        }
        const auto channel = static_cast<uint16_t>(at + 1);
        // record_ is not written yet, so its size is added. If written_ is 5000 and the first
        // index holds two entries, it takes 9 + 2 + 4 + 32 = 47 bytes and the next starts at 5047.
        index.messageIndexOffsets[channel] = written_ + record_.size();
        const std::size_t lengthAt = OpenRecord(record_, kMessageIndex);
        Put<uint16_t>(record_, channel);
        Put<uint32_t>(record_, static_cast<uint32_t>(entries.size() * 16));
        for (const auto& [time, offset] : entries) {
            Put<uint64_t>(record_, time);
            Put<uint64_t>(record_, offset);
        }
        CloseRecord(record_, lengthAt);
        // The offsets only hold within this chunk, so the next one must start with none.
        entries.clear();
    }
    index.messageIndexLength = record_.size();
    Write(record_);
    index.compressedSize = compressed.size();
    index.uncompressedSize = chunk_.size();
    chunkIndexes_.push_back(std::move(index));
    // Comes last, as the sizes above and possibly `compressed` still refer to it.
    chunk_.clear();
}

void McapWriter::Finish() {
    CloseChunk();
    std::string dataEnd;
    // Read before the data end record is written, so it covers all that comes before that record.
    Put<uint32_t>(dataEnd, dataCrc_);
    record_.clear();
    PutRecord(record_, kDataEnd, dataEnd);
    Write(record_);

    // The summary, made whole (it is small) and written at once, its CRC taken as it is made.
    const uint64_t summaryStart = written_;
    std::string summary;
    struct Group {
        Opcode opcode;
        uint64_t start, length;
    };
    std::vector<Group> groups;
    auto group = [&](Opcode opcode, const std::vector<std::string>& records) {
        // A kind without records gets no group and so no summary offset record.
        if (records.empty()) {
            return;
        }
        const uint64_t start = summaryStart + summary.size();
        for (const std::string& record : records) {
            summary += record;
        }
        groups.push_back({opcode, start, summaryStart + summary.size() - start});
    };
    group(kSchema, schemaRecords_);
    group(kChannel, channelRecords_);

    std::string statistics;
    Put<uint64_t>(statistics, messageCount_);
    Put<uint16_t>(statistics, static_cast<uint16_t>(schemaRecords_.size()));
    Put<uint32_t>(statistics, static_cast<uint32_t>(channelRecords_.size()));
    Put<uint32_t>(statistics, 0);  // attachments
    Put<uint32_t>(statistics, 0);  // metadata
    Put<uint32_t>(statistics, static_cast<uint32_t>(chunkIndexes_.size()));
    // Without messages firstTime_ holds no message's time, so 0 stands in.
    Put<uint64_t>(statistics, messageCount_ == 0 ? 0 : firstTime_);
    Put<uint64_t>(statistics, lastTime_);
    std::map<uint16_t, uint64_t> messageCounts;
    for (std::size_t at = 0; at < channels_.size(); ++at) {
        // Channels without a message are listed too, with a count of 0.
        messageCounts[static_cast<uint16_t>(at + 1)] = channels_[at].count;
    }
    PutCountMap(statistics, messageCounts);
    group(kStatistics, {Record(kStatistics, statistics)});

    std::vector<std::string> chunkIndexRecords;
    for (const ChunkIndex& index : chunkIndexes_) {
        std::string content;
        Put<uint64_t>(content, index.startTime);
        Put<uint64_t>(content, index.endTime);
        Put<uint64_t>(content, index.offset);
        Put<uint64_t>(content, index.length);
        PutCountMap(content, index.messageIndexOffsets);
        Put<uint64_t>(content, index.messageIndexLength);
        PutString(content, index.compression);
        Put<uint64_t>(content, index.compressedSize);
        Put<uint64_t>(content, index.uncompressedSize);
        chunkIndexRecords.push_back(Record(kChunkIndex, content));
    }
    group(kChunkIndex, chunkIndexRecords);

    // Fixed before the loop below appends to `summary`.
    const uint64_t summaryOffsetStart = summaryStart + summary.size();
    for (const Group& g : groups) {
        std::string content;
        Put<uint8_t>(content, g.opcode);
        Put<uint64_t>(content, g.start);
        Put<uint64_t>(content, g.length);
        PutRecord(summary, kSummaryOffset, content);
    }

    // The summary CRC covers the summary and the footer up to the CRC itself.
    Put<uint8_t>(summary, kFooter);
    // Written by hand and not through PutRecord, since the CRC below must see the length already
    // in place: two offsets and the CRC itself, 20 bytes.
    Put<uint64_t>(summary, 8 + 8 + 4);
    Put<uint64_t>(summary, summaryStart);
    Put<uint64_t>(summary, summaryOffsetStart);
    // The argument is computed before Put appends, so the CRC does not include itself; the closing
    // magic follows after it and is not covered.
    Put<uint32_t>(summary, Crc32(summary));
    summary += kMagic;
    Write(summary);
}

}  // namespace host::mcap
