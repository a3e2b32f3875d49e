/*
 * Gives a built-in object its selector lookup, its id in the kernel, its answers and its refusal
 * log lines. The constructor settles which table row serves each selector, and AddToKernel stores
 * the id that replies are sent under, so it has to run before the object answers anything.
 * Refusals collect in a streak, which an ordinary log line or an answer with status 0 closes.
 */
#include "system_object.h"

#include <ostream>

#include "kernel/kernel.h"
#include "wire/connection_records.h"

namespace host::sysobjects {

SystemObject::SystemObject(Kernel& kernel, std::string name)
    : kernel_(kernel), name_(std::move(name)) {
    // Backwards, so that a row earlier in the table wins.
    for (auto entry = wire::kSystemEntries.rbegin(); entry != wire::kSystemEntries.rend();
         ++entry) {
        if (entry->object != name_) {
            continue;
        }
        // A row for every selector overwrites the slots filled so far, which belong to later rows.
        // With rows (5, any) slot 5 keeps its own row; with (any, 5) the first row takes slot 5 as
        // well.
        if (entry->anySelector) {
            bySelector_.fill(&*entry);
            anySelector_ = &*entry;
        } else {
            bySelector_[entry->selector] = &*entry;
        }
    }
}

ObjectId SystemObject::AddToKernel() {
    // A repeated call returns the stored id and adds nothing.
    if (id_ == -1) {
        id_ = kernel_.AddBuiltin(name_, *this);
    }
    return id_;
}

void SystemObject::Reply(const Delivery& delivery, const void* message, std::size_t size) const {
    if (delivery.expectsReply) {
        kernel_.Reply(id_, message, size);
    }
}

void SystemObject::ReplyStatus(const Delivery& delivery, int32_t status) const {
    if (status == 0) {
        refusals_.End();
    }
    const wire::ReplyRecord reply{wire::kTypeReplyTag, status};
    Reply(delivery, &reply, sizeof reply);
}

void SystemObject::Log(std::string_view line) const {
    // Ended first, so that the streak's count stands before the new line.
    refusals_.End();
    WriteLine(line);
}

void SystemObject::WriteLine(std::string_view line) const {
    if (std::ostream* log = kernel_.Log()) {
        *log << name_ << ": " << line << '\n';
    }
}

void SystemObject::LogRefusal(const Delivery& delivery, int32_t status,
                              std::string_view why) const {
    const std::string line = "request " + std::to_string(delivery.selector) + " of " +
                             std::to_string(delivery.size) + " bytes from object " +
                             std::to_string(delivery.from) + " (" + kernel_.NameOf(delivery.from) +
                             ") refused with status " + std::to_string(status) + ": " +
                             std::string(why);
    refusals_.Line(line, line);
}

void SystemObject::Refuse(const Delivery& delivery, int32_t status, std::string_view why) const {
    LogRefusal(delivery, status, why);
    ReplyStatus(delivery, status);
}

}  // namespace host::sysobjects
