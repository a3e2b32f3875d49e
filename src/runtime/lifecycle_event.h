#pragma once

#include <cstdint>

// Built by the lifecycle entries from the kernel's message: word A at byte 4, word B at byte 8,
// and the body at byte 12. The message's first word is not read.
class LifecycleEvent {
  public:
    explicit LifecycleEvent(const void* message);

    int32_t WordA() const { return wordA_; }
    int32_t WordB() const { return wordB_; }
    // Null when word B is 0.
    const void* Body() const { return wordB_ == 0 ? nullptr : body_; }
    bool IsWordBZero() const { return wordB_ == 0; }
    bool IsWordBOneOrTwo() const { return wordB_ == 1 || wordB_ == 2; }

  private:
    int32_t wordA_;
    const void* body_;
    int32_t wordB_;
};
