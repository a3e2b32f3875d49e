// The plain little-endian CDR that ROS 2 messages travel in (and rosbag2 records): a 4-byte
// encapsulation header, then each field aligned to its own size counted from after the header;
// strings as a 32-bit length with their terminator counted, sequences as a 32-bit count.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace host::mcap {

class CdrWriter {
  public:
    // Appends to `out`, which the message starts at.
    explicit CdrWriter(std::string& out) : out_(out), start_(out.size()) {
        static_assert(std::endian::native == std::endian::little, "CDR_LE is written as is");
        out_.append("\x00\x01\x00\x00", 4);
    }

    CdrWriter& U8(uint8_t value) { return Put(value); }
    CdrWriter& I32(int32_t value) { return Put(value); }
    CdrWriter& U32(uint32_t value) { return Put(value); }
    CdrWriter& U64(uint64_t value) { return Put(value); }
    CdrWriter& F64(double value) { return Put(value); }
    CdrWriter& String(std::string_view text) {
        U32(static_cast<uint32_t>(text.size() + 1));
        out_.append(text);
        out_.push_back('\0');
        return *this;
    }
    // The count of a sequence whose elements follow.
    CdrWriter& Count(std::size_t count) { return U32(static_cast<uint32_t>(count)); }
    CdrWriter& F64s(std::span<const double> values) {
        Count(values.size());
        for (const double value : values) {
            F64(value);
        }
        return *this;
    }
    // Bytes written before by a writer at the same alignment (Offset() % 8 as then), as they were.
    CdrWriter& Again(std::string_view bytes) {
        out_.append(bytes);
        return *this;
    }
    // Where the next field goes, counted from after the header.
    std::size_t Offset() const { return out_.size() - start_ - 4; }
    // builtin_interfaces Time and Duration alike: seconds, then nanoseconds.
    CdrWriter& Time(uint64_t ns) {
        return I32(static_cast<int32_t>(ns / 1000000000))
            .U32(static_cast<uint32_t>(ns % 1000000000));
    }

  private:
    template <typename T>
    CdrWriter& Put(T value) {
        out_.append((sizeof(T) - Offset() % sizeof(T)) % sizeof(T), '\0');
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        out_.append(bytes, sizeof(T));
        return *this;
    }

    std::string& out_;
    std::size_t start_;
};

}  // namespace host::mcap
