// What every built-in system object shares: its kernel, its name and id once added, answers, and
// the host log line for a request it refuses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/builtin_object.h"
#include "kernel/log_streak.h"
#include "wire/system_entries.h"

namespace host {
class Kernel;
}

namespace host::sysobjects {

// Status of a request that is too short, too long or not laid out as its format says.
inline constexpr int32_t kMalformedRequest = 3;

class SystemObject : public BuiltinObject {
  public:
    // The kernel must outlive the object.
    SystemObject(Kernel& kernel, std::string name);
    SystemObject(const SystemObject&) = delete;
    SystemObject& operator=(const SystemObject&) = delete;

    // Adds the object to its kernel under its name; once only.
    ObjectId AddToKernel();
    ObjectId Id() const { return id_; }
    const std::string& Name() const { return name_; }
    // Closes a streak of like refusals with its count (see LogRefusal); at the end of a run.
    void EndLogStreak() const { refusals_.End(); }

    // The object's entries are its rows of the system entry table.
    bool HasEntry(uint32_t selector) const override { return EntryOf(selector) != nullptr; }

  protected:
    // Every Send and every delivery asks this: the object's rows are found by name once, when it
    // is made, and set out by selector, so that a selector is only an index here.
    const wire::SystemEntry* EntryOf(uint32_t selector) const {
        return selector < bySelector_.size() ? bySelector_[selector] : anySelector_;
    }

    Kernel& kernel() const { return kernel_; }
    // Answers the delivery being handled with the 8-byte reply record (2, status), when it
    // expects an answer.
    void ReplyStatus(const Delivery& delivery, int32_t status) const;
    void Reply(const Delivery& delivery, const void* message, std::size_t size) const;
    // One line in the host log, headed by the object's name.
    void Log(std::string_view line) const;
    // Logs why a request from `delivery.from` was refused with `status`; a streak of refusals
    // with the same line is that line and, when the streak ends (another line of this object, an
    // accepted request answered, or the end of the run), one more with the count.
    void LogRefusal(const Delivery& delivery, int32_t status, std::string_view why) const;
    // The same, and answers it with the reply record (2, status).
    void Refuse(const Delivery& delivery, int32_t status, std::string_view why) const;

  private:
    void WriteLine(std::string_view line) const;

    Kernel& kernel_;
    std::string name_;
    // For each selector below the table's largest and one, the object's first row in the table's
    // order that takes it; for those above, its first row that takes every selector, if any.
    std::array<const wire::SystemEntry*, wire::kSelectorsBelow> bySelector_{};
    const wire::SystemEntry* anySelector_ = nullptr;
    ObjectId id_ = -1;
    mutable LogStreak refusals_{[this](const std::string& line) { WriteLine(line); }};
};

}  // namespace host::sysobjects
