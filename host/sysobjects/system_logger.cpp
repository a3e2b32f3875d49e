/*
 * Turns a record sent by an object into one line of out_, with the sender and priority in front.
 * Receive checks the size, the type and the terminating NUL in turn, and a record that fails a
 * check is refused and not written.
 */
#include "system_logger.h"

#include <cstdio>
#include <string>

#include "kernel/kernel.h"
#include "wire/decode.h"
#include "wire/system_object_records.h"

namespace host::sysobjects {
namespace {

// A record's text must not forge lines of its own in the log: control characters are shown
// escaped.
std::string Printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; as
        // unsigned they pass unchanged, which keeps UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Four characters and the NUL: a newline becomes \x0a.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

void SystemLogger::Receive(const Delivery& delivery) {
    const auto record = wire::Decode<wire::LogRecord>(delivery.bytes, delivery.size);
    if (!record) {
        Refuse(delivery, kMalformedRequest, "a log record is 256 bytes");
        return;
    }
    if (record->type != wire::kLogRecordType) {
        Refuse(delivery, kMalformedRequest,
               "not a log record (type " + std::to_string(record->type) + ")");
        return;
    }
    const auto text = wire::TextIn(record->text);
    if (!text) {
        Refuse(delivery, kMalformedRequest, "the text has no terminating NUL");
        return;
    }
    std::string sender = kernel().NameOf(delivery.from);
    // A sender without a name is shown by its id, such as "oid 12".
    if (sender.empty()) {
        sender = "oid " + std::to_string(delivery.from);
    }
    out_ << '[' << sender << ",prio:" << record->priority << "] " << Printable(*text) << '\n';
    ReplyStatus(delivery, 0);
}

}  // namespace host::sysobjects
