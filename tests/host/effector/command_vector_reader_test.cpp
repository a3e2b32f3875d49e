// The record reader refuses every record whose header, info records or data blocks do not lie
// inside the bytes it was given, and reads a well-formed one exactly.
#include "effector/command_vector_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "command_vector_builder.h"

namespace {

using namespace effector_test;
using host::effector::JointTrack;
using host::effector::ReadResult;

// The region and offset that good records name and that the reader is told to expect. The cases
// that write region 8 or offset 64 into the header differ from these in that one field.
constexpr int32_t kRegion = 7;
constexpr int32_t kOffset = 0;

// The record's tracks, as the reader hands them over.
ReadResult ReadCommandVector(std::span<const uint8_t> bytes, std::vector<JointTrack>& tracks) {
    // Cleared first, so one vector can serve several reads without holding tracks of the read
    // before.
    tracks.clear();
    return host::effector::ReadCommandVector(
        bytes, kRegion, kOffset, [&tracks](const JointTrack& track) { tracks.push_back(track); });
}

// `size` is both the length of the buffer and the region size the header names. It must be at
// least kRecordSize, 2112, because WriteRecord clears and fills that many bytes.
std::vector<uint8_t> GoodRecord(std::size_t size = 4096) {
    std::vector<uint8_t> bytes(size);
    // With 16 frames a track, k stays below 100, so no two joints share an angle: 1115 can only be
    // joint 11, frame 15.
    WriteRecord(bytes, kRegion, kOffset, static_cast<int32_t>(size),
                [](int32_t j, int32_t k) { return j * 100 + k; });
    return bytes;
}

TEST(CommandVectorReaderTest, ReadsEveryJointTrackOfAWellFormedRecord) {
    const std::vector<uint8_t> bytes = GoodRecord();
    std::vector<JointTrack> tracks;
    const auto result = ReadCommandVector(bytes, tracks);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(tracks.size(), 12u);
    EXPECT_EQ(result.frameCount, 16);
    // Joint 11 has the last data block, bytes 1984 to 2112 (192 + 32 * 12 + 128 * 11 = 1984), so
    // its first and last angles show that the offsets hold to the record's end.
    const auto& last = tracks[11];
    EXPECT_EQ(last.primitiveId, host::JointBank::PrimitiveIdOf(11));
    ASSERT_EQ(last.frameCount, 16);
    EXPECT_EQ(last.Angle(0), 1100);
    EXPECT_EQ(last.Angle(15), 1115);
}

TEST(CommandVectorReaderTest, InfoRecordsOfOtherTypesAndThoseNotInUseCarryNoTrack) {
    std::vector<uint8_t> bytes = GoodRecord();
    // Records 0 to 10 stay in use, and record 0 no longer has the joint angle type, which leaves
    // the ten tracks of joints 1 to 10.
    InfoOf(bytes, 0)->type = 260;
    HeaderOf(bytes)->dataInUse = 11;  // joint 11's record is not in use
    std::vector<JointTrack> tracks;
    const auto result = ReadCommandVector(bytes, tracks);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(tracks.size(), 10u);
    EXPECT_EQ(tracks.front().primitiveId, host::JointBank::PrimitiveIdOf(1));
}

TEST(CommandVectorReaderTest, RefusesRecordsThatDoNotFitTheirBytes) {
    // `spoil` edits a good record in a buffer of at least 4096 bytes; `size` is how many of its
    // bytes the reader is then shown.
    struct Case {
        const char* what;
        std::function<void(std::span<uint8_t>)> spoil;
        std::size_t size = 4096;
    };
    // Each case aims at one check. Size 2111 cuts one byte off the last block, which ends at 2112.
    // The 1025 records would end at 192 + 32 * 1025 = 32992, inside the 65536 bytes, so their
    // number is what gets them refused.
    const Case cases[] = {
        {"shorter than a header", [](std::span<uint8_t>) {}, 191},
        {"names another region", [](std::span<uint8_t> r) { HeaderOf(r)->regionId = 8; }},
        {"names another offset", [](std::span<uint8_t> r) { HeaderOf(r)->recordOffset = 64; }},
        {"info records of another size", [](std::span<uint8_t> r) { HeaderOf(r)->infoSize = 16; }},
        {"negative info count", [](std::span<uint8_t> r) { HeaderOf(r)->infoCount = -1; }},
        {"info records past the end",
         [](std::span<uint8_t> r) { HeaderOf(r)->infoCount = 0x7fffffff; }},
        {"info offset past the end", [](std::span<uint8_t> r) { HeaderOf(r)->infoOffset = 4090; }},
        {"negative info offset", [](std::span<uint8_t> r) { HeaderOf(r)->infoOffset = -32; }},
        {"more in use than records", [](std::span<uint8_t> r) { HeaderOf(r)->dataInUse = 13; }},
        {"negative in use", [](std::span<uint8_t> r) { HeaderOf(r)->dataInUse = -1; }},
        {"data block past the end", [](std::span<uint8_t> r) { InfoOf(r, 5)->dataOffset = 4000; }},
        {"data block size overflow",
         [](std::span<uint8_t> r) { InfoOf(r, 5)->dataSize = 0x7fffffff; }},
        {"negative data offset", [](std::span<uint8_t> r) { InfoOf(r, 5)->dataOffset = -8; }},
        {"more frames than the block holds",
         [](std::span<uint8_t> r) { InfoOf(r, 5)->frameCount = 17; }},
        {"negative frame count", [](std::span<uint8_t> r) { InfoOf(r, 5)->frameCount = -1; }},
        {"data of the last block past the named size", [](std::span<uint8_t>) {}, 2111},
        {"a track longer than a data block, in a block that holds it",
         [](std::span<uint8_t> r) {
             // The enlarged block ends at 1984 + 256 = 2240, inside the record, and 32 frames of 8
             // bytes fill it exactly, so nothing but the track's length can be refused.
             InfoOf(r, 11)->dataSize = 256;
             InfoOf(r, 11)->frameCount = 32;
         }},
        {"more records in use than the host takes from one vector",
         [](std::span<uint8_t> r) { HeaderOf(r)->infoCount = HeaderOf(r)->dataInUse = 1025; },
         65536},
    };
    std::vector<JointTrack> tracks;
    for (const Case& c : cases) {
        // The buffer does not shrink with c.size: WriteRecord and the spoilers need the whole
        // record even where the reader sees 191 bytes.
        std::vector<uint8_t> bytes = GoodRecord(std::max<std::size_t>(c.size, 4096));
        c.spoil(bytes);
        const auto result =
            ReadCommandVector(std::span<const uint8_t>(bytes).first(c.size), tracks);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
        // Tracks handed over before the spoiled one was met are not checked here, so a caller has
        // to go by `ok` and not by the tracks it has collected.
        EXPECT_EQ(result.frameCount, 0) << c.what;
    }
}

TEST(CommandVectorReaderTest, AFrameCountIsTakenExactlyUpToWhatItsBlockHolds) {
    // A frame takes 8 bytes, so 128 bytes hold 16 frames and 127 only 15. The 17 frames do fit
    // their 136 bytes but exceed the 16 a track may have. No frames in no bytes is accepted.
    const struct {
        int32_t frames, blockSize;
        bool ok;
    } cases[] = {
        {16, 128, true}, {16, 127, false}, {15, 120, true}, {16, 120, false},
        {1, 8, true},    {1, 7, false},    {0, 0, true},    {17, 136, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = GoodRecord();
        // Joint 11's block is the last one, so growing it to 136 bytes does not run into another
        // track's data.
        InfoOf(bytes, 11)->frameCount = c.frames;
        InfoOf(bytes, 11)->dataSize = c.blockSize;
        std::vector<JointTrack> tracks;
        const auto result = ReadCommandVector(bytes, tracks);
        EXPECT_EQ(result.ok, c.ok) << c.frames << " frames in " << c.blockSize << " bytes";
        if (c.ok) {
            // A track of no frames is still handed over, so the count stays 12 in the accepted
            // cases.
            ASSERT_EQ(tracks.size(), 12u);
            EXPECT_EQ(tracks[11].frameCount, c.frames);
        } else {
            EXPECT_NE(result.error.find("info record 11: " + std::to_string(c.frames) +
                                        " frames in a block of " + std::to_string(c.blockSize)),
                      std::string::npos)
                << result.error;
        }
    }
}

}  // namespace
