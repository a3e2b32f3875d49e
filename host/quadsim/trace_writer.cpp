#include "trace_writer.h"

#include <charconv>
#include <memory>

#include "block_buffer.h"

namespace host::sim {
namespace {

// Room for one row: four counters and twelve angles with their commas.
constexpr std::size_t kRowBytes = 4 * 21 + JointBank::kJointCount * 12 + 2;
// Rows gathered a block at a time, the block more than a file block: each goes on to the file
// as it is, not copied again.
constexpr std::size_t kBlockBytes = BlockBuffer::kBlockBytes + kRowBytes;

// The value and the character after it; `end` always leaves room for that character.
template <typename T>
char* Put(char* at, char* end, T value, char after) {
    at = std::to_chars(at, end - 1, value).ptr;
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
