// A default run's run.mcap read back record by record, not through a reader's happy path: every
// chunk's sizes and CRC, every message index entry pointing at its message, sequence numbers per
// channel, the chunk indexes, the statistics, the summary offsets, the footer and the CRCs; and
// the joint states stamped in nanoseconds, the trace's times exactly.
#include <gtest/gtest.h>

#ifdef QUADSIM_MCAP_ZSTD
#include <zstd.h>
#endif

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcap/mcap_writer.h"
#include "simulator_run.h"

namespace {

using nlohmann::json;

// Takes MCAP files apart from their raw bytes and holds their indexes, counts and checksums to the
// records they describe. Fields cuts values from a bounded view, Records uses it to split a view
// into framed records, and ReadRecords walks those, gathering topics, messages and a chunk count
// in a ReadBack before checking the summary against them. One test feeds it a simulator run's
// recording, the other the output of a writer with small chunks, and both then compare the
// ReadBack with what went in. The views point into the caller's bytes, which must outlive them.
constexpr std::string_view kMagic("\x89MCAP0\r\n", 8);

// Little-endian fields one after another; a read past the end fails the test and gives zeros.
class Fields {
  public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}
    // Builds the value byte by byte, lowest first, so the result doesn't depend on the host's byte
    // order or on alignment: bytes 34 12 give 0x1234.
    template <typename T>
    T Get() {
        T value = 0;
        if (at_ + sizeof(T) > bytes_.size()) {
            ADD_FAILURE() << "a field runs past its record";
            // Moves to the end so that loops running until AtEnd stop instead of failing again and
            // again.
            at_ = bytes_.size();
            return 0;
        }
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            // The cast to uint8_t keeps a byte such as 0x89 from being sign-extended where char is
            // signed; widening to 64 bits makes shifts of up to 56 valid.
            value |= static_cast<T>(static_cast<uint64_t>(static_cast<uint8_t>(bytes_[at_ + i]))
                                    << (8 * i));
        }
        at_ += sizeof(T);
        return value;
    }
    // The result is a view into the same bytes, not a copy.
    std::string_view Bytes(std::size_t size) {
        if (at_ + size > bytes_.size()) {
            ADD_FAILURE() << "bytes run past their record";
            size = bytes_.size() - at_;
        }
        const std::string_view taken = bytes_.substr(at_, size);
        at_ += size;
        return taken;
    }
    std::string_view String() { return Bytes(Get<uint32_t>()); }
    // The prefix counts bytes, not entries. An entry takes 2 + 8 = 10 bytes, so a prefix of 30
    // means three entries.
    std::map<uint16_t, uint64_t> CountMap() {
        std::map<uint16_t, uint64_t> map;
        Fields entries(Bytes(Get<uint32_t>()));
        while (!entries.AtEnd()) {
            // The key needs its own statement: in a single assignment the right side is evaluated
            // first, and the value would be read from the key's bytes.
            const auto key = entries.Get<uint16_t>();
            map[key] = entries.Get<uint64_t>();
        }
        return map;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t At() const { return at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// content points into the bytes given to Records, so a Record is valid no longer than they are.
struct Record {
    uint8_t opcode;
    uint64_t offset;  // of its opcode, in the file or the chunk it is in
    uint64_t size;    // opcode, length and content
    std::string_view content;
};

// The records of `bytes`, which they fill exactly.
std::vector<Record> Records(std::string_view bytes, uint64_t base = 0) {
    std::vector<Record> records;
    Fields fields(bytes);
    while (!fields.AtEnd()) {
        const uint64_t offset = fields.At();
        const auto opcode = fields.Get<uint8_t>();
        const std::string_view content = fields.Bytes(fields.Get<uint64_t>());
        // size includes the 9 bytes of opcode and length, so 20 bytes of content make 29. base
        // turns a position in the view into one in the file: with 8 for the magic, the first
        // record lies at 8.
        records.push_back({opcode, base + offset, fields.At() - offset, content});
    }
    return records;
}

// An empty compression name means the data is stored as it is. Any other has to be zstd, in a
// build that has it; a build without it fails the test and returns size zero bytes.
std::string Uncompressed(std::string_view compression, std::string_view data, uint64_t size) {
    if (compression.empty()) {
        return std::string(data);
    }
    std::string out(size, '\0');
#ifdef QUADSIM_MCAP_ZSTD
    EXPECT_EQ(compression, "zstd");
    // ZSTD_decompress reports an error as a very large size, so this one comparison catches
    // failures and wrong lengths alike.
    EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), data.data(), data.size()), size);
#else
    ADD_FAILURE() << "chunk compressed with " << compression;
#endif
    return out;
}

// Serves both for messages read back and for those a test sent.
struct Message {
    uint16_t channel;
    uint32_t sequence;
    uint64_t logTime, publishTime;
    std::string data;
};

struct ReadBack {
    std::map<uint16_t, std::string> topics;  // by channel id
    std::vector<Message> messages;           // in the order of the file
    uint64_t chunks = 0;
};

// Reads `file` record by record, checking every record against the indexes that point at it.
void ReadRecords(std::string_view file, ReadBack& back) {
    // Fatal assertions return from the function, which therefore has to be void and hand its
    // results out through back. This one also keeps the subtractions below from wrapping on a
    // short file.
    ASSERT_GT(file.size(), 2 * kMagic.size());
    ASSERT_EQ(file.substr(0, kMagic.size()), kMagic);
    ASSERT_EQ(file.substr(file.size() - kMagic.size()), kMagic);
    const std::vector<Record> records =
        Records(file.substr(kMagic.size(), file.size() - 2 * kMagic.size()), kMagic.size());
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records.front().opcode, 0x01) << "the header first";
    ASSERT_EQ(records.back().opcode, 0x02) << "the footer last";

    // Holds pointers into records, which is const and so never reallocates under them.
    std::map<uint64_t, const Record*> byOffset;
    for (const Record& record : records) {
        byOffset[record.offset] = &record;
    }
    std::map<uint16_t, std::string>& topics = back.topics;
    std::vector<Message>& messages = back.messages;
    std::map<uint16_t, uint64_t> counts;
    uint64_t& chunks = back.chunks;
    // 0 stands for not found: record 0 is the header, so a data end record can't be there.
    std::size_t dataEnd = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        if (record.opcode == 0x0f) {
            dataEnd = i;
            // Stops at data end, so that records in the summary aren't gathered as data.
            break;
        }
        if (record.opcode == 0x04) {
            Fields channel(record.content);
            const auto id = channel.Get<uint16_t>();
            // Skips the schema id that lies between the channel's id and its topic.
            channel.Get<uint16_t>();
            topics[id] = channel.String();
            continue;
        }
        if (record.opcode != 0x06) {
            continue;
        }
        // A chunk, its messages, and the message indexes that follow it.
        ++chunks;
        Fields chunk(record.content);
        const auto start = chunk.Get<uint64_t>();
        const auto end = chunk.Get<uint64_t>();
        const auto size = chunk.Get<uint64_t>();
        const auto crc = chunk.Get<uint32_t>();
        const std::string_view compression = chunk.String();
        const std::string data =
            Uncompressed(compression, chunk.Bytes(chunk.Get<uint64_t>()), size);
        EXPECT_TRUE(chunk.AtEnd());
        // The checksum is over the uncompressed records, so it can be checked only after
        // decompression.
        EXPECT_EQ(host::mcap::Crc32(data), crc) << "chunk at " << record.offset;
        std::map<uint64_t, std::size_t> inChunk;  // message by its offset in the chunk
        uint64_t first = UINT64_MAX, last = 0;
        for (const Record& inner : Records(data)) {
            ASSERT_EQ(inner.opcode, 0x05) << "only messages in a chunk";
            Fields fields(inner.content);
            Message message;
            message.channel = fields.Get<uint16_t>();
            message.sequence = fields.Get<uint32_t>();
            message.logTime = fields.Get<uint64_t>();
            message.publishTime = fields.Get<uint64_t>();
            // The data has no length of its own: it is what remains after the 2 + 4 + 8 + 8 = 22
            // bytes of fields, so 30 bytes of content carry 8 of data.
            message.data = fields.Bytes(inner.content.size() - fields.At());
            first = std::min(first, message.logTime);
            last = std::max(last, message.logTime);
            // Stores the index the message is about to get, so this has to precede the push_back.
            // A pointer would dangle once the vector grows.
            inChunk[inner.offset] = messages.size();
            ++counts[message.channel];
            messages.push_back(std::move(message));
        }
        EXPECT_EQ(start, first) << "chunk at " << record.offset;
        EXPECT_EQ(end, last) << "chunk at " << record.offset;
        std::map<uint16_t, std::size_t> indexed;
        // Advances the outer loop's i over the message indexes that directly follow the chunk, so
        // the outer loop goes on after them.
        for (; i + 1 < records.size() && records[i + 1].opcode == 0x07; ++i) {
            Fields index(records[i + 1].content);
            const auto channel = index.Get<uint16_t>();
            Fields entries(index.Bytes(index.Get<uint32_t>()));
            EXPECT_TRUE(index.AtEnd());
            while (!entries.AtEnd()) {
                const auto time = entries.Get<uint64_t>();
                const auto offset = entries.Get<uint64_t>();
                // Index offsets count from the start of the uncompressed chunk data, as
                // inner.offset does with base 0.
                ASSERT_TRUE(inChunk.contains(offset)) << "index entry at no message: " << offset;
                const Message& message = messages[inChunk.at(offset)];
                EXPECT_EQ(message.channel, channel) << "offset " << offset;
                EXPECT_EQ(message.logTime, time) << "offset " << offset;
                ++indexed[channel];
            }
        }
        // Counted from the messages themselves, so a channel that has messages but no index shows
        // as a missing key.
        std::map<uint16_t, std::size_t> present;
        for (const auto& [offset, at] : inChunk) {
            ++present[messages[at].channel];
        }
        EXPECT_EQ(indexed, present) << "every message of the chunk indexed once";
    }
    ASSERT_GT(dataEnd, 0u) << "a data end record";
    Fields dataEndFields(records[dataEnd].content);
    // Covers the file from its opening magic up to, but not including, the data end record.
    EXPECT_EQ(dataEndFields.Get<uint32_t>(),
              host::mcap::Crc32(file.substr(0, records[dataEnd].offset)));

    // Sequence numbers count each channel's messages from 0; publish time is log time.
    std::map<uint16_t, uint32_t> next;
    for (const Message& message : messages) {
        // A channel's first lookup creates a 0, and the count runs on across chunks: messages on
        // channels 1, 2, 1 must carry 0, 0, 1.
        EXPECT_EQ(message.sequence, next[message.channel]++) << topics[message.channel];
        EXPECT_EQ(message.publishTime, message.logTime);
    }

    // The summary: its offsets, statistics and chunk indexes.
    Fields footer(records.back().content);
    const auto summaryStart = footer.Get<uint64_t>();
    const auto summaryOffsetStart = footer.Get<uint64_t>();
    const auto summaryCrc = footer.Get<uint32_t>();
    EXPECT_TRUE(footer.AtEnd());
    ASSERT_TRUE(byOffset.contains(summaryStart));
    // Compares addresses, so it has to be that very record. The index is valid because the last
    // record is the footer, not data end.
    EXPECT_EQ(byOffset.at(summaryStart), &records[dataEnd + 1]) << "the summary follows data end";
    ASSERT_TRUE(byOffset.contains(summaryOffsetStart));
    // The range runs on into the footer through its opcode, length and two offsets, 1 + 8 + 8 + 8
    // = 25 bytes, and ends just before the checksum itself.
    EXPECT_EQ(summaryCrc, host::mcap::Crc32(file.substr(
                              summaryStart, records.back().offset + 1 + 8 + 8 + 8 - summaryStart)));
    std::map<uint8_t, std::pair<uint64_t, uint64_t>> groups;  // opcode: first offset, end
    for (std::size_t i = dataEnd + 1; records[i].offset < summaryOffsetStart; ++i) {
        auto [group, added] =
            groups.try_emplace(records[i].opcode, records[i].offset, records[i].offset);
        // A new group starts with its end at its own offset and passes; a later record must start
        // where the last one ended. Records of 40 and 60 bytes at 1000 and 1040 make the group
        // 1000 to 1100.
        EXPECT_EQ(group->second.second, records[i].offset) << "a group's records lie together";
        group->second.second = records[i].offset + records[i].size;
    }
    std::size_t offsets = 0;
    for (const Record& record : records) {
        if (record.opcode != 0x0e) {
            continue;
        }
        EXPECT_GE(record.offset, summaryOffsetStart);
        ++offsets;
        Fields offset(record.content);
        const auto opcode = offset.Get<uint8_t>();
        const auto start = offset.Get<uint64_t>();
        const auto length = offset.Get<uint64_t>();
        ASSERT_TRUE(groups.contains(opcode)) << int{opcode};
        EXPECT_EQ(start, groups.at(opcode).first) << int{opcode};
        EXPECT_EQ(start + length, groups.at(opcode).second) << int{opcode};
    }
    EXPECT_EQ(offsets, groups.size());

    uint64_t chunkIndexes = 0;
    for (std::size_t i = dataEnd + 1; i < records.size(); ++i) {
        Fields fields(records[i].content);
        if (records[i].opcode == 0x0b) {
            // Each Get moves past its field, so these expectations must stay in the record's field
            // order.
            EXPECT_EQ(fields.Get<uint64_t>(), messages.size());
            EXPECT_EQ(fields.Get<uint16_t>(), topics.size()) << "one schema per channel";
            EXPECT_EQ(fields.Get<uint32_t>(), topics.size());
            EXPECT_EQ(fields.Get<uint32_t>(), 0u);
            EXPECT_EQ(fields.Get<uint32_t>(), 0u);
            EXPECT_EQ(fields.Get<uint32_t>(), chunks);
            // Takes the first and last messages as the earliest and latest, which requires a file
            // written in order of log time.
            EXPECT_EQ(fields.Get<uint64_t>(), messages.front().logTime);
            EXPECT_EQ(fields.Get<uint64_t>(), messages.back().logTime);
            std::map<uint16_t, uint64_t> all = counts;
            for (const auto& [id, topic] : topics) {
                // counts has no key for a channel without messages, but the statistics are
                // expected to list it with 0.
                all.try_emplace(id, 0);
            }
            EXPECT_EQ(fields.CountMap(), all);
        } else if (records[i].opcode == 0x08) {
            ++chunkIndexes;
            const auto start = fields.Get<uint64_t>();
            const auto end = fields.Get<uint64_t>();
            const auto offset = fields.Get<uint64_t>();
            const auto length = fields.Get<uint64_t>();
            ASSERT_TRUE(byOffset.contains(offset)) << "chunk index at no record";
            const Record& chunk = *byOffset.at(offset);
            EXPECT_EQ(chunk.opcode, 0x06);
            // The length is that of the whole chunk record, with its opcode and length field.
            EXPECT_EQ(chunk.size, length);
            Fields chunkFields(chunk.content);
            EXPECT_EQ(chunkFields.Get<uint64_t>(), start);
            EXPECT_EQ(chunkFields.Get<uint64_t>(), end);
            const auto uncompressed = chunkFields.Get<uint64_t>();
            // Steps over the checksum, already checked against the data in the pass above.
            chunkFields.Get<uint32_t>();
            const std::string_view compression = chunkFields.String();
            const auto compressed = chunkFields.Get<uint64_t>();
            uint64_t indexBytes = 0;
            for (const auto& [channel, at] : fields.CountMap()) {
                ASSERT_TRUE(byOffset.contains(at)) << "message index offset at no record";
                const Record& index = *byOffset.at(at);
                EXPECT_EQ(index.opcode, 0x07);
                EXPECT_EQ(Fields(index.content).Get<uint16_t>(), channel);
                EXPECT_GT(index.offset, chunk.offset);
                // Adds up whole index records, framing included, for the message index length
                // checked below.
                indexBytes += index.size;
            }
            EXPECT_EQ(fields.Get<uint64_t>(), indexBytes) << "message index length";
            EXPECT_EQ(fields.String(), compression);
            EXPECT_EQ(fields.Get<uint64_t>(), compressed);
            EXPECT_EQ(fields.Get<uint64_t>(), uncompressed);
            EXPECT_TRUE(fields.AtEnd());
        }
    }
    EXPECT_EQ(chunkIndexes, chunks);
}

TEST(RunMcapRecordsTest, EveryRecordOfARunsRecordingIsWhereItsIndexesSay) {
    const simulator_test::SimulatorRun run = simulator_test::RunSimulator("mcap_records", {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ReadBack back;
    // A fatal failure inside ReadRecords ends just that function; this wrapper ends the test too,
    // before it uses a half-filled back.
    ASSERT_NO_FATAL_FAILURE(ReadRecords(run.mcapBytes, back));
    auto& topics = back.topics;
    const auto& messages = back.messages;

    // Joint states, one per played frame, stamped with the frame's time in nanoseconds.
    std::vector<const Message*> states;
    for (const Message& message : messages) {
        if (topics[message.channel] == "/joint_states") {
            states.push_back(&message);
        }
    }
    // The loop indexes both lists with f, so their lengths have to agree first.
    ASSERT_EQ(states.size(), run.trace.size());
    for (std::size_t f = 0; f < states.size(); ++f) {
        // The trace holds milliseconds. The cast comes before the multiplication to keep it in
        // integers: 1004 becomes 1004000000 ns, which the stamp must split into sec 1 and nsec
        // 4000000.
        const uint64_t ns = static_cast<uint64_t>(run.trace[f][1]) * 1000000;
        ASSERT_EQ(states[f]->logTime, ns) << "frame " << f;
        const json stamp = json::parse(states[f]->data)["header"]["stamp"];
        ASSERT_EQ(stamp, json({{"sec", ns / 1000000000}, {"nsec", ns % 1000000000}}))
            << "frame " << f;
    }
    EXPECT_GT(states.back()->logTime, 1000000000u) << "stamps past whole seconds are checked";
}

// A long recording leaves the writer chunk by chunk as they fill: what it holds back is never more
// than its open chunk, and what it wrote reads back whole, every index pointing right.
TEST(RunMcapRecordsTest, AWritersChunksReachItsOutputAsTheyFill) {
    constexpr std::size_t kChunkBytes = 4096;
    std::string out;
    host::mcap::McapWriter writer([&out](std::string_view bytes) { out += bytes; }, "",
                                  kChunkBytes);
    // The schema has to be added first, since the channel is made with the id AddSchema returns.
    const uint16_t first =
        writer.AddChannel(writer.AddSchema("a", "jsonschema", "{}"), "/a", "json");
    const uint16_t second =
        writer.AddChannel(writer.AddSchema("b", "jsonschema", "{}"), "/b", "json");
    // Bytes that do not compress, so that the output's size shows what of them it has.
    std::mt19937 random(27);
    std::vector<Message> sent;
    uint64_t handed = 0;
    for (uint32_t i = 0; i < 600; ++i) {
        // Lengths go from 100 to 156 and start over, so chunks don't all fill at the same message
        // count.
        std::string data(100 + i % 57, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        // Messages 0, 3, 6 and so on go to /b, so both channels are interleaved and numbered
        // separately.
        const uint16_t channel = i % 3 == 0 ? second : first;
        // Integer division: messages 0 to 3 are at time 0, 4 to 7 at 1000, and the last four at
        // 149000. Times never fall, as the statistics check needs.
        const uint64_t time = 1000 * (i / 4);  // several messages at one time
        writer.AddMessage(channel, time, data);
        handed += data.size();
        // Checked after each message, not at the end: once 10000 bytes are handed over, at least
        // 5904 must be out. The output also counts framing, so the bound is slightly loose.
        ASSERT_LE(handed, out.size() + kChunkBytes) << "message " << i;
        // Moves data away, so its size has to be added to handed before this. The sequence is left
        // 0 and isn't compared below.
        sent.push_back({channel, 0, time, time, std::move(data)});
    }
    // Reading has to wait for this: ReadRecords requires the footer and summary of a finished
    // file.
    writer.Finish();

    ReadBack back;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(out, back));
    // The 600 messages hold 76395 bytes; divided by 4096 that is 18, and halved 9, so at least ten
    // chunks are needed. Halving leaves room for chunks that aren't filled evenly.
    EXPECT_GT(back.chunks, handed / kChunkBytes / 2);
    ASSERT_EQ(back.messages.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(back.messages[i].channel, sent[i].channel) << i;
        EXPECT_EQ(back.messages[i].logTime, sent[i].logTime) << i;
        // Messages are compared by position, so the file must keep the order in which they were
        // added, across channels and equal times.
        EXPECT_EQ(back.messages[i].data, sent[i].data) << i;
    }
}

}  // namespace
