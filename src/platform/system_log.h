// The system logger client: reports are formatted into one fixed record and handed to the
// "VSystemLogger" object, or printed here when there is no logger or this object is the logger.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/vstatus.h"

struct LogRecord {
    static constexpr int32_t kType = 12;
    static constexpr std::size_t kTextField = 244;

    int32_t type = kType;
    int32_t sender = -1;
    int32_t priority = 2;
    char text[kTextField] = {};
};
static_assert(sizeof(LogRecord) == 256);
static_assert(offsetof(LogRecord, sender) == 4);
static_assert(offsetof(LogRecord, priority) == 8);
static_assert(offsetof(LogRecord, text) == 12);

inline constexpr uint32_t kLogRequestCode = 4;
inline constexpr int32_t kLogPriorityPlain = -2;  // the text alone
inline constexpr int32_t kLogPriorityLine = -1;   // the text and a line break
// 0: delivered, or printed because this object is the logger. 2: the logger was not found (the
// record was printed here) or the request failed (the record is lost).
inline constexpr VStatus kLogNotDelivered = 2;

VStatus SystemLog(int32_t priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
VStatus SystemLogPlain(const char* format, ...) __attribute__((format(printf, 1, 2)));
VStatus SystemLogV(int32_t priority, const char* format, va_list arguments);
void PrintLogRecordLocally(const LogRecord& record);
