// Records of a run kept for the files made after it, in memory bounded however long the run: the
// latest block of records in memory, the earlier ones spilled a block at a time to an unnamed
// file beside the run's files and read back a block at a time. A run that fits in one block
// never makes the file.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "effector/effector_service.h"

namespace host::sim {

// The spool's file: made, written and read by whole blocks. Each gives 0 or the errno.
namespace spool_file {
// An unnamed file in `dir`, for reading and writing, gone once closed; -1 with errno set.
int OpenUnnamed(const std::filesystem::path& dir);
int WriteAt(int fd, const void* bytes, std::size_t size, uint64_t offset);
// A short read is an error (EIO): the spool reads back only what it wrote.
int ReadAt(int fd, void* bytes, std::size_t size, uint64_t offset);
void Close(int fd);
// What a spool that lost records says: "the played frames could not be kept: <errno's text>".
std::string Lost(const char* what, int error);
}  // namespace spool_file

template <typename T>
class RecordSpool {
    static_assert(std::is_trivially_copyable_v<T>, "records go to the file as their bytes");

  public:
    static constexpr std::size_t kDefaultBlockRecords = 1024;

    // `what` names the records in an error ("the played frames"); the file goes into `dir`.
    RecordSpool(const char* what, std::filesystem::path dir,
                std::size_t blockRecords = kDefaultBlockRecords)
        : what_(what), dir_(std::move(dir)), block_(blockRecords) {}
    ~RecordSpool() { spool_file::Close(fd_); }
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    void Append(const T& record) {
        if (tail_.size() == block_) {
            Spill();
        }
        if (tail_.capacity() == 0) {
            tail_.reserve(block_);
        }
        tail_.push_back(record);
    }
    std::size_t Size() const { return inFile_ + tail_.size(); }
    // Why records were lost (their file could not be made, written or read back); empty while
    // none were. A lost record reads back as zeros.
    const std::string& Error() const { return error_; }

    // Record `i` (< Size()), read back with its block when it is in the file.
    T At(std::size_t i) const {
        return i >= inFile_ ? tail_[i - inFile_] : FileBlock(i / block_)[i % block_];
    }
    // Hands `take(first, records)` all the records in order, at most a block at a time.
    template <typename F>
    void ForEachBlock(F&& take) const {
        for (std::size_t first = 0; first < inFile_; first += block_) {
            take(first, FileBlock(first / block_));
        }
        if (!tail_.empty()) {
            take(inFile_, std::span<const T>(tail_));
        }
    }

  private:
    // The block in memory goes to the file; it is then counted as there even when the write
    // failed, so that every record keeps its place.
    void Spill() {
        if (fd_ < 0 && error_.empty()) {
            fd_ = spool_file::OpenUnnamed(dir_);
            if (fd_ < 0) {
                error_ = spool_file::Lost(what_, errno);
            }
        }
        if (fd_ >= 0 && error_.empty()) {
            if (const int error = spool_file::WriteAt(fd_, tail_.data(), Bytes(), Offset(inFile_));
                error != 0) {
                error_ = spool_file::Lost(what_, error);
            }
        }
        inFile_ += tail_.size();
        tail_.clear();
    }

    // Block `b` of the file, kept with the one read before it: readers go on in order, one of
    // them (the recording) a few records ahead of where it stands.
    std::span<const T> FileBlock(std::size_t b) const {
        for (std::size_t k = 0; k < cache_.size(); ++k) {
            if (cache_[k].block == b) {
                older_ = 1 - k;
                return cache_[k].records;
            }
        }
        Cached& cached = cache_[older_];
        older_ = 1 - older_;
        cached.records.resize(block_);
        cached.block = b;
        const int error = error_.empty() ? spool_file::ReadAt(fd_, cached.records.data(), Bytes(),
                                                              Offset(b * block_))
                                         : EIO;
        if (error != 0) {
            cached.records.assign(block_, T{});
            if (error_.empty()) {
                error_ = spool_file::Lost(what_, error);
            }
        }
        return cached.records;
    }

    std::size_t Bytes() const { return block_ * sizeof(T); }
    static uint64_t Offset(std::size_t record) { return uint64_t{record} * sizeof(T); }

    struct Cached {
        std::size_t block = SIZE_MAX;
        std::vector<T> records;
    };

    const char* what_;
    std::filesystem::path dir_;
    std::size_t block_;
    int fd_ = -1;
    std::size_t inFile_ = 0;  // records in the file: whole blocks, the first ones
    std::vector<T> tail_;     // the records after them
    mutable std::array<Cached, 2> cache_;
    mutable std::size_t older_ = 0;
    mutable std::string error_;
};

// Records as the files are made from them: those of a spool, or any in memory (tests, the
// test kit). A view, passed by value; what it views must outlive it.
template <typename T>
class Records {
  public:
    Records() = default;
    Records(std::span<const T> records) : memory_(records) {}     // NOLINT: a view, as span
    Records(const std::vector<T>& records) : memory_(records) {}  // NOLINT
    Records(const RecordSpool<T>& spool) : spool_(&spool) {}      // NOLINT

    std::size_t size() const { return spool_ != nullptr ? spool_->Size() : memory_.size(); }
    bool empty() const { return size() == 0; }
    // By value: a spool's record is read back into a block that a later read may replace.
    T operator[](std::size_t i) const { return spool_ != nullptr ? spool_->At(i) : memory_[i]; }
    // Hands `take(first, records)` all the records in order, a block at a time.
    template <typename F>
    void ForEachBlock(F&& take) const {
        if (spool_ != nullptr) {
            spool_->ForEachBlock(take);
        } else if (!memory_.empty()) {
            take(std::size_t{0}, memory_);
        }
    }

  private:
    const RecordSpool<T>* spool_ = nullptr;
    std::span<const T> memory_;
};

// The frames trace.csv, joints.svg, run.mcap and the page are made from.
using PlayedFrames = Records<effector::PlayedFrame>;

}  // namespace host::sim
