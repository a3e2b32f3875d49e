// A fuzz input read as a script: bytes, words and runs of bytes taken in order. Running out of
// bytes ends the script; whatever is read past the end is 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

class Script {
  public:
    explicit Script(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Done() const { return at_ >= bytes_.size(); }
    uint8_t Byte() { return Done() ? 0 : bytes_[at_++]; }
    uint16_t Word16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    int32_t Word32() { return static_cast<int32_t>(Word16() | uint32_t{Word16()} << 16); }
    std::span<const uint8_t> Take(std::size_t n) {
        n = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
        const auto taken = bytes_.subspan(at_, n);
        at_ += n;
        return taken;
    }
    // Up to `most` bytes as a string (it may hold NULs and any other byte).
    std::string Text(std::size_t most) {
        const auto taken = Take(Byte() % (most + 1));
        return {taken.begin(), taken.end()};
    }

  private:
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace fuzz
