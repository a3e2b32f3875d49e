// A stand-in for "FileSystemManager" that answers from a script, for the replies a sound manager
// never gives. Unscripted requests succeed: Open gives handle 0, Read and Write move every byte
// asked for, Read filling the transfer buffer with a running byte pattern (byte k of the whole
// stream is k mod 256).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "kernel/builtin_object.h"
#include "kernel/kernel.h"

class ScriptedManager {
  public:
    explicit ScriptedManager(host::Kernel& kernel);
    host::ObjectId Id() const { return id_; }

    // The reply words of the next request with `code`.
    void Then(uint32_t code, const std::vector<int32_t>& words);
    // The reply of the next request with `code`, byte for byte: any size, any contents.
    void ThenBytes(uint32_t code, std::vector<uint8_t> bytes) {
        script_[code].push_back(std::move(bytes));
    }
    // The next request with `code` is not answered at all.
    void ThenNoReply(uint32_t code) { script_[code].push_back(std::nullopt); }
    // What the last Write request found at the start of the transfer buffer.
    const std::vector<uint8_t>& Written() const { return written_; }

  private:
    void Answer(const host::Delivery& delivery);

    host::Kernel& kernel_;
    host::CallbackObject object_;
    host::ObjectId id_;
    // A Read reply whose count word (bytes 4 to 7) says c fills c bytes, up to the buffer's size.
    std::map<uint32_t, std::deque<std::optional<std::vector<uint8_t>>>> script_;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint32_t served_ = 0;
    std::vector<uint8_t> written_;
};
