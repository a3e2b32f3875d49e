#include "trace_writer.h"

#include <charconv>

namespace host::sim {
namespace {

// Room for one row: four counters and twelve angles with their commas.
constexpr std::size_t kRowBytes = 4 * 21 + JointBank::kJointCount * 12 + 2;
constexpr std::size_t kBlockRows = 64;

// The value and the character after it; `end` always leaves room for that character.
template <typename T>
char* Put(char* at, char* end, T value, char after) {
    at = std::to_chars(at, end - 1, value).ptr;
    *at = after;
    return at + 1;
}

}  // namespace

void WriteTrace(std::ostream& out, PlayedFrames frames) {
    out << "frame,time_ms,vector,sub";
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        out << ",j" << j;
    }
    out << '\n';
    // Rows gathered in a block and written a block at a time: a stream write per row costs
    // about as much as the row's numbers.
    char block[kBlockRows * kRowBytes];
    char* at = block;
    frames.ForEachBlock([&](std::size_t, std::span<const effector::PlayedFrame> some) {
        for (const effector::PlayedFrame& frame : some) {
            if (at + kRowBytes > block + sizeof block) {
                out.write(block, at - block);
                at = block;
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
    out.write(block, at - block);
}

}  // namespace host::sim
