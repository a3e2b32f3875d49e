// The host's log as it is written: every byte goes on to the log file unchanged, and each whole
// line is also kept with the virtual time it was written at, for the run's recording.
#pragma once

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::sim {

struct LogLine {
    uint64_t timeMs;
    std::string text;  // without its line end
};

// "NAME: text" as the host's writers prefix their lines: the writer and the text.
inline std::pair<std::string_view, std::string_view> SplitLogLine(std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
        return {"quadsim", line};
    }
    return {line.substr(0, colon), line.substr(colon + 2)};
}

class LogLineRecorder : public std::streambuf {
  public:
    // `target` receives every byte; lines are kept only when `keep` is set.
    LogLineRecorder(std::streambuf* target, bool keep) : target_(target), keep_(keep) {}

    void SetClock(std::function<uint64_t()> nowMs) { nowMs_ = std::move(nowMs); }
    // Also hands each whole line to `sink` as it is written.
    void SetLineSink(std::function<void(const LogLine&)> sink) { sink_ = std::move(sink); }
    const std::vector<LogLine>& Lines() const { return lines_; }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (keep_ || sink_) {
            if (c == '\n') {
                LogLine line{nowMs_ ? nowMs_() : 0, std::move(line_)};
                line_.clear();
                if (sink_) {
                    sink_(line);
                }
                if (keep_) {
                    lines_.push_back(std::move(line));
                }
            } else {
                line_.push_back(traits_type::to_char_type(c));
            }
        }
        return target_->sputc(traits_type::to_char_type(c));
    }
    int sync() override { return target_->pubsync(); }

  private:
    std::streambuf* target_;
    bool keep_;
    std::function<uint64_t()> nowMs_;
    std::function<void(const LogLine&)> sink_;
    std::string line_;
    std::vector<LogLine> lines_;
};

}  // namespace host::sim
