/*
 * NextCharacter calls ReadLine only once the stored line is used up, so backspaces take effect
 * before any character of that line is handed out.
 */
#include "console_line.h"

#include "runtime/kernel_services.h"

namespace rtsupport {
namespace {

constexpr char kBackspace = 8;
constexpr char kLineFeed = 10;

}  // namespace

int32_t ConsoleLine::NextCharacter(char* character) {
    if (position_ >= length_) {
        ReadLine();
        if (length_ == 0) {
            return 0;
        }
    }
    *character = line_[position_++];
    return 1;
}

void ConsoleLine::ReadLine() {
    position_ = 0;
    length_ = 0;
    while (length_ < kCapacity) {
        char c = 0;
        // Characters already stored are still handed out when input stops in mid-line.
        if (kernel::ConsoleRead(&c) <= 0) {
            return;
        }
        if (c == kBackspace) {
            // A backspace on an empty line is simply dropped.
            if (length_ > 0) {
                --length_;
            }
            continue;
        }
        line_[length_++] = c;
        if (c == kLineFeed) {
            return;
        }
    }
}

}  // namespace rtsupport
