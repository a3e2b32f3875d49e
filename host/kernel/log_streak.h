// One log line for a run of the same line: a flood of like refusals is written once as it starts,
// counted while it lasts, and closed with one line that says how often it came.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace host {

class LogStreak {
  public:
    // `write` takes every line this streak writes.
    explicit LogStreak(std::function<void(const std::string&)> write) : write_(std::move(write)) {}
    LogStreak(const LogStreak&) = delete;
    LogStreak& operator=(const LogStreak&) = delete;

    // Writes `line` when `key` starts a streak (after closing the one before); only counts it
    // when `key` is the running streak's. Lines of one key should differ at most in what the key
    // leaves out.
    void Line(std::string_view key, const std::string& line) {
        if (running_ && key == key_) {
            ++repeats_;
            return;
        }
        End();
        running_ = true;
        key_ = key;
        first_ = line;
        write_(line);
    }
    // Closes the running streak: when its line came more than once, one line with the count.
    void End() {
        if (running_ && repeats_ > 0) {
            write_(first_ + " (" + std::to_string(repeats_ + 1) + " times in a row)");
        }
        running_ = false;
        repeats_ = 0;
    }

  private:
    std::function<void(const std::string&)> write_;
    bool running_ = false;
    std::string key_;
    std::string first_;
    uint64_t repeats_ = 0;
};

}  // namespace host
