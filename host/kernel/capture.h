// JSON Lines record of everything that crosses the kernel: objects, messages and region events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "kernel_status.h"

namespace host {

enum class MessageEvent { Send, Call, SendForReply, Reply };
enum class RegionEvent { Create, Attach, Detach, Delete };

class Capture {
  public:
    // Writes nothing until a stream is set.
    void SetStream(std::ostream* stream) { stream_ = stream; }
    bool IsOn() const { return stream_ != nullptr; }

    void Object(ObjectId id, std::string_view name);
    // `selector` is absent for replies, which carry `re`, the seq of what they answer.
    void Message(uint64_t seq, uint64_t timeMs, MessageEvent event, ObjectId from, ObjectId to,
                 std::optional<uint32_t> selector, std::optional<uint64_t> re, const void* data,
                 std::size_t size);
    void Region(RegionEvent event, ObjectId id, int32_t regionId, std::size_t size);

  private:
    std::ostream* stream_ = nullptr;
    std::string line_;  // room for one line, made whole and written at once
};

}  // namespace host
