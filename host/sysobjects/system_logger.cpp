#include "system_logger.h"

#include <cstdio>
#include <string>

#include "kernel/kernel.h"
#include "request_fields.h"

namespace host::sysobjects {
namespace {

constexpr std::size_t kTextOffset = 12;

// A record's text must not forge lines of its own in the log: control characters are shown
// escaped.
std::string Printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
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
    if (delivery.size != kRecordSize) {
        Refuse(delivery, kMalformedRequest, "a log record is 256 bytes");
        return;
    }
    if (WordAt(delivery.bytes, 0) != kRecordType) {
        Refuse(delivery, kMalformedRequest,
               "not a log record (type " + std::to_string(WordAt(delivery.bytes, 0)) + ")");
        return;
    }
    const auto* text = reinterpret_cast<const char*>(delivery.bytes.data() + kTextOffset);
    const std::size_t length = strnlen(text, kRecordSize - kTextOffset);
    if (length == kRecordSize - kTextOffset) {
        Refuse(delivery, kMalformedRequest, "the text has no terminating NUL");
        return;
    }
    std::string sender = kernel().NameOf(delivery.from);
    if (sender.empty()) {
        sender = "oid " + std::to_string(delivery.from);
    }
    out_ << '[' << sender << ",prio:" << WordAt(delivery.bytes, 8) << "] "
         << Printable(std::string_view(text, length)) << '\n';
    ReplyStatus(delivery, 0);
}

}  // namespace host::sysobjects
