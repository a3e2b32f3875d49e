// Golden messages written byte by byte, little-endian, independent of either side's records; and
// the bytes a record holds, as a side sends them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace seam {

class Golden {
  public:
    Golden& Word(int64_t word) { return Little(static_cast<uint32_t>(word), 4); }
    Golden& Half(int32_t half) { return Little(static_cast<uint32_t>(half), 2); }
    Golden& Byte(uint8_t byte) {
        bytes_.push_back(byte);
        return *this;
    }
    // `text` and zeros up to a field of `field` bytes.
    Golden& Text(std::string_view text, std::size_t field) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return Zeros(field - text.size());
    }
    Golden& Zeros(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    Golden& Little(uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }

    std::vector<uint8_t> bytes_;
};

// The first `size` bytes of a record (all of it by default).
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record, std::size_t size = sizeof(Record)) {
    const auto* start = reinterpret_cast<const uint8_t*>(&record);
    return {start, start + size};
}

// A record filled from received bytes, the rest zero; every side copies messages out this way.
template <typename Record>
Record RecordFrom(const std::vector<uint8_t>& bytes) {
    Record record{};
    std::memcpy(static_cast<void*>(&record), bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

}  // namespace seam
