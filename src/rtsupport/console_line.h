// Console input for the runtime library: a line is read from the kernel's console, with backspace
// editing, and handed out one character at a time.
#pragma once

#include <cstdint>

namespace rtsupport {

class ConsoleLine {
  public:
    static constexpr int32_t kCapacity = 256;

    // Stores the next character in `character` and returns 1; 0 when the console gave nothing.
    int32_t NextCharacter(char* character);

  private:
    void ReadLine();

    char line_[kCapacity] = {};
    int32_t position_ = 0;
    int32_t length_ = 0;
};

}  // namespace rtsupport
