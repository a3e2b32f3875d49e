// One line of the recorder's file: a command vector's number and, for each joint-angle track,
// its first and last frame in degrees.
#pragma once

#include <cstddef>
#include <cstdint>

struct VCommandVectorData;

inline constexpr std::size_t kSummaryLineSize = 512;

// The line for vector `number` read from the `size` bytes at `record`, ending in '\n'; 0 (and
// nothing written) when those bytes are not a well-formed command vector.
std::size_t SummarizeVector(uint32_t number, const void* record, std::size_t size,
                            char (&line)[kSummaryLineSize]);

// The file's first line, naming the columns.
std::size_t SummaryHeader(char (&line)[kSummaryLineSize]);
