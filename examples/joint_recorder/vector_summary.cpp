/*
 * Turns the raw bytes of a command vector into one comma-separated line, and builds the header
 * line, each in the caller's fixed buffer. SummarizeVector bounds the track table, then each
 * joint-angle track's frames, before it copies from them. Both functions build their text through
 * Append, which advances the running length they pass it.
 */
#include "vector_summary.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/command_vector_data.h"

namespace {

constexpr int32_t kMaxTracks = 32;
// A value of 1570796 comes out as 90.0000 degrees.
constexpr double kDegreesPerMicroRadian = 180.0 / 3.14159265358979323846 / 1e6;

// Appends to `line` while it has room; false once it is full. A format the compiler checks.
[[gnu::format(printf, 3, 4)]] bool Append(char (&line)[kSummaryLineSize], std::size_t& used,
                                          const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(line + used, kSummaryLineSize - used, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the text needed, not what fitted. A sum of exactly 512 also
    // fails, because the terminating null took the last character's place. `used` then stays as it
    // was.
    if (written < 0 || used + static_cast<std::size_t>(written) >= kSummaryLineSize) {
        return false;
    }
    used += static_cast<std::size_t>(written);
    return true;
}

}  // namespace

std::size_t SummaryHeader(char (&line)[kSummaryLineSize]) {
    std::size_t used = 0;
    Append(line, used, "%s", "vector");
    for (int32_t j = 0; j < 12; ++j) {
        Append(line, used, ",j%d_first,j%d_last", j, j);
    }
    Append(line, used, "\n");
    return used;
}

std::size_t SummarizeVector(uint32_t number, const void* record, std::size_t size,
                            char (&line)[kSummaryLineSize]) {
    // The record lives in another object's memory: every offset is checked against the region.
    VCommandVectorHeader header;
    if (record == nullptr || size < sizeof header) {
        return 0;
    }
    std::memcpy(&header, record, sizeof header);
    // Widened to 64 bits before multiplying, so a huge count or offset cannot wrap around and slip
    // under `size`. A count of zero passes and yields a line with just the number.
    const int64_t infoEnd =
        int64_t{header.infoOffset} + int64_t{header.infoCount} * int64_t{sizeof(VCommandInfo)};
    if (header.infoCount < 0 || header.infoCount > kMaxTracks || header.infoOffset < 0 ||
        infoEnd > static_cast<int64_t>(size)) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(record);
    std::size_t used = 0;
    Append(line, used, "%u", number);
    for (int32_t i = 0; i < header.infoCount; ++i) {
        VCommandInfo info;
        std::memcpy(&info, bytes + header.infoOffset + i * sizeof info, sizeof info);
        if (info.type != VCommandVectorData::kCommandJointAngles) {
            continue;
        }
        const int64_t dataEnd =
            int64_t{info.dataOffset} + int64_t{info.frameCount} * int64_t{sizeof(VCommandFrame)};
        if (info.frameCount < 1 || info.frameCount > kFramesPerBlock || info.dataOffset < 0 ||
            dataEnd > static_cast<int64_t>(size)) {
            return 0;
        }
        VCommandFrame first;
        VCommandFrame last;
        std::memcpy(&first, bytes + info.dataOffset, sizeof first);
        // dataEnd is one past the last frame, so stepping back one frame finds it; with a
        // frameCount of 1, first and last are the same frame.
        std::memcpy(&last, bytes + dataEnd - sizeof last, sizeof last);
        if (!Append(line, used, ",%.4f,%.4f", first.value * kDegreesPerMicroRadian,
                    last.value * kDegreesPerMicroRadian)) {
            return 0;
        }
    }
    if (!Append(line, used, "\n")) {
        return 0;
    }
    return used;
}
