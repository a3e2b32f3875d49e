#include "trace_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "block_buffer.h"

namespace host::sim {
namespace {

// Room for one row: four counters and twelve angles with their commas (a sign and ten digits
// each, at least nine for the eight bytes of a smaller one written at once).
constexpr std::size_t kRowBytes = 4 * 21 + JointBank::kJointCount * 12 + 2;
// Rows gathered a block at a time, the block more than a file block: each goes on to the file
// as it is, not copied again.
constexpr std::size_t kBlockBytes = BlockBuffer::kBlockBytes + kRowBytes;

// The four digits of each number below 10^4, zeros kept, the first lowest; and how many of
// them it shows without leading zeros. Two lookups then make a number of up to eight digits,
// where std::to_chars divides by 100 once for each pair.
struct FourDigits {
    std::array<uint32_t, 10000> text;
    std::array<uint8_t, 10000> shown;
};
static_assert(std::endian::native == std::endian::little, "a number's first digit is lowest");
constexpr FourDigits kFourDigits = [] {
    FourDigits digits{};
    for (uint32_t n = 0; n < digits.text.size(); ++n) {
        for (uint32_t d = 0, rest = n; d < 4; ++d, rest /= 10) {
            digits.text[n] |= ('0' + rest % 10) << 8 * (3 - d);
        }
        digits.shown[n] = n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1;
    }
    return digits;
}();

// `value`, below 10^8, at `at` with eight bytes of room: its upper four digits as shown, then
// its lower four in full; gives its end.
inline char* PutBelow100Million(char* at, uint32_t value) {
    const uint32_t high = value / 10000, low = value % 10000;
    const uint32_t lead = high != 0 ? high : low;
    const unsigned shown = kFourDigits.shown[lead];
    uint64_t text = kFourDigits.text[lead] >> 8 * (4 - shown);
    std::size_t length = shown;
    if (high != 0) {
        text |= uint64_t{kFourDigits.text[low]} << 8 * shown;
        length += 4;
    }
    std::memcpy(at, &text, sizeof text);
    return at + length;
}

// The value and the character after it, as std::to_chars writes the value; `end` leaves room
// for the character and for eight bytes written at once.
template <typename T>
char* Put(char* at, char* end, T value, char after) {
    using Unsigned = std::make_unsigned_t<T>;
    auto magnitude = static_cast<Unsigned>(value);
    if constexpr (std::is_signed_v<T>) {
        // Without a branch: the signs of a column are hard to predict.
        const bool negative = value < 0;
        const auto flip = static_cast<Unsigned>(Unsigned{0} - Unsigned{negative});
        magnitude = static_cast<Unsigned>((magnitude ^ flip) - flip);
        *at = '-';
        at += negative ? 1 : 0;
    }
    at = magnitude < 100000000 ? PutBelow100Million(at, static_cast<uint32_t>(magnitude))
                               : std::to_chars(at, end - 1, magnitude).ptr;
    *at = after;
    return at + 1;
}

char* Put(char* at, std::string_view text) {
    return std::copy(text.begin(), text.end(), at);
}

}  // namespace

void WriteTrace(std::ostream& out, PlayedFrames frames) {
    // Rows gathered in a block and written a block at a time: a stream write per row costs
    // about as much as the row's numbers.
    const std::unique_ptr<char[]> block(new char[kBlockBytes]);  // not zeroed: written first
    char* at = Put(block.get(), "frame,time_ms,vector,sub");
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        at = Put(Put(at, ",j"), std::to_string(j));
    }
    *at++ = '\n';
    frames.ForEachBlock([&](std::size_t, std::span<const effector::PlayedFrame> some) {
        for (const effector::PlayedFrame& frame : some) {
            if (at + kRowBytes > block.get() + kBlockBytes) {
                out.write(block.get(), at - block.get());
                at = block.get();
            }
            char* const end = at + kRowBytes;
            at = Put(at, end, frame.frame, ',');
            at = Put(at, end, frame.timeMs, ',');
            at = Put(at, end, frame.vector, ',');
            at = Put(at, end, frame.sub, ',');
            for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
                at = Put(at, end, frame.angles[j], j + 1 < JointBank::kJointCount ? ',' : '\n');
            }
        }
    });
    out.write(block.get(), at - block.get());
}

}  // namespace host::sim
