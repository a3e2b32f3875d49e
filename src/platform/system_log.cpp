/*
 * Formats each report into one reused record and hands it to the logger object by a kernel call.
 * SystemLog and SystemLogPlain only gather their arguments for SystemLogV, which does the work.
 * The object ids it needs are looked up on first use and kept in the same state as the record.
 */
#include "system_log.h"

#include <cstdio>

#include "runtime/first_use.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/reply_record.h"
#include "runtime/static_instance.h"

namespace {

struct LoggerState {
    int32_t ownId = -1;
    int32_t loggerId = -1;
    LogRecord record;
};

StaticInstance<LoggerState> loggerState;

LoggerState& State() {
    return BuiltOnFirstUse<loggerState>();
}

}  // namespace

VStatus SystemLog(int32_t priority, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const VStatus status = SystemLogV(priority, format, arguments);
    va_end(arguments);
    return status;
}

VStatus SystemLogPlain(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const VStatus status = SystemLogV(kLogPriorityPlain, format, arguments);
    va_end(arguments);
    return status;
}

VStatus SystemLogV(int32_t priority, const char* format, va_list arguments) {
    LoggerState& state = State();
    LogRecord& record = state.record;
    // -1 means not yet known. The sender is stored once and stays valid, since later reports
    // overwrite only the priority and the text.
    if (state.ownId == -1) {
        kernel::GetMyObjectID(&state.ownId);
        record.sender = state.ownId;
    }
    record.priority = priority;
    if (format == nullptr) {
        record.text[0] = '\0';
    } else {
        // Longer text is cut to 243 characters and a NUL.
        std::vsnprintf(record.text, sizeof record.text, format, arguments);
    }
    record.text[sizeof record.text - 1] = '\0';

    // A failed lookup leaves the id at -1, so the next report tries again.
    if (state.loggerId == -1) {
        int32_t found = -1;
        const int32_t status = kernel::FindObjectByName("VSystemLogger", &found);
        if (status != 0) {
            PrintLogRecordLocally(record);
            return kLogNotDelivered;
        }
        state.loggerId = found;
    }
    if (state.ownId == state.loggerId) {
        PrintLogRecordLocally(record);
        return kVStatusOK;
    }
    ReplyRecord reply;
    // Only the result of the call counts; the reply's content is not examined.
    if (kernel::Call(state.loggerId, kLogRequestCode, &record, sizeof record, &reply,
                     sizeof reply) != 0) {
        return kLogNotDelivered;
    }
    return kVStatusOK;
}

void PrintLogRecordLocally(const LogRecord& record) {
    // The record may come from anywhere: never read past its text field.
    char text[LogRecord::kTextField];
    // The precision of 243 ends the read inside the 244-byte field even if it holds no NUL.
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof text - 1), record.text);
    switch (record.priority) {
        case kLogPriorityPlain:
            std::printf("%s", text);
            break;
        case kLogPriorityLine:
            std::puts(text);
            break;
        default:
            // Sender 26 with priority 3 gives "[oid:0000001a,prio:3] " before the text.
            std::printf("[oid:%08x,prio:%ld] %s\n", static_cast<unsigned>(record.sender),
                        static_cast<long>(record.priority), text);
            break;
    }
}
