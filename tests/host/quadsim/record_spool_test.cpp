// The spool that keeps a run's records for the files made after it: whatever the block size,
// every record reads back as it went in, in order and at random, and a spool that cannot keep
// its records says so.
#include "quadsim/record_spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using host::sim::Records;
using host::sim::RecordSpool;

struct Record {
    uint64_t index;
    int32_t value;
    bool operator==(const Record&) const = default;
};

Record RecordAt(std::size_t i) {
    return {i, static_cast<int32_t>(i * 7919 % 1000) - 500};
}

class RecordSpoolTest : public ::testing::Test {
  protected:
    RecordSpoolTest()
        : dir_(stdfs::temp_directory_path() / ("quadsim_spool_" + std::to_string(getpid()))) {
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
    }
    ~RecordSpoolTest() override { stdfs::remove_all(dir_); }

    stdfs::path dir_;
};

TEST_F(RecordSpoolTest, EveryRecordReadsBackAsItWentInWhateverTheBlocks) {
    constexpr std::size_t kRecords = 23;
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{4}, std::size_t{23}, std::size_t{1024}}) {
        RecordSpool<Record> spool("the records", dir_, block);
        for (std::size_t i = 0; i < kRecords; ++i) {
            spool.Append(RecordAt(i));
        }
        ASSERT_EQ(spool.Size(), kRecords) << block;
        const Records<Record> records(spool);
        // In order, a block at a time, each block where the one before ended.
        std::vector<Record> inOrder;
        records.ForEachBlock([&](std::size_t first, std::span<const Record> some) {
            EXPECT_EQ(first, inOrder.size()) << block;
            EXPECT_LE(some.size(), block);
            inOrder.insert(inOrder.end(), some.begin(), some.end());
        });
        ASSERT_EQ(inOrder.size(), kRecords) << block;
        // At random: back and forth across more blocks than are kept at once.
        for (std::size_t step = 0; step < 3 * kRecords; ++step) {
            const std::size_t i = step * 17 % kRecords;
            EXPECT_EQ(records[i], RecordAt(i)) << block << " " << i;
            EXPECT_EQ(inOrder[i], RecordAt(i)) << block << " " << i;
        }
        EXPECT_EQ(spool.Error(), "") << block;
    }
    EXPECT_TRUE(stdfs::is_empty(dir_)) << "the spool's file has no name";
}

TEST_F(RecordSpoolTest, RecordsThatCannotBeKeptAreSaidLostAndKeepTheirPlaces) {
    RecordSpool<Record> spool("the records", dir_ / "gone", 2);
    for (std::size_t i = 0; i < 5; ++i) {
        spool.Append(RecordAt(i));
    }
    EXPECT_EQ(spool.Error(), "the records could not be kept: No such file or directory");
    ASSERT_EQ(spool.Size(), 5u);
    EXPECT_EQ(spool.At(1), Record{}) << "a lost record reads back as zeros";
    EXPECT_EQ(spool.At(4), RecordAt(4)) << "the last block is still in memory";
}

TEST(RecordsTest, ViewRecordsInMemoryAsOneBlock) {
    const std::vector<Record> memory = {RecordAt(0), RecordAt(1), RecordAt(2)};
    const Records<Record> records(memory);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2], RecordAt(2));
    int blocks = 0;
    records.ForEachBlock([&](std::size_t first, std::span<const Record> some) {
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(some.data(), memory.data()) << "nothing is copied";
        ++blocks;
    });
    EXPECT_EQ(blocks, 1);
    Records<Record>().ForEachBlock([](std::size_t, std::span<const Record>) { FAIL(); });
}

}  // namespace
