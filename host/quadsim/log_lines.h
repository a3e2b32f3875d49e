// The host's log as it is written: every byte goes on to the log file unchanged, and the virtual
// time each whole line was written at is kept for the run's recording, which reads the lines
// themselves back from the file.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <span>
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
    // `target` receives every byte; the lines' times are kept only when `keep` is set.
    LogLineRecorder(std::streambuf* target, bool keep) : target_(target), keep_(keep) {}

    void SetClock(std::function<uint64_t()> nowMs) { nowMs_ = std::move(nowMs); }
    // Also hands each whole line to `sink` as it is written.
    void SetLineSink(std::function<void(const LogLine&)> sink) { sink_ = std::move(sink); }
    // When each whole line was written, in order.
    const std::vector<uint64_t>& Times() const { return times_; }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (c == '\n' && (keep_ || sink_)) {
            const uint64_t nowMs = nowMs_ ? nowMs_() : 0;
            if (sink_) {
                sink_(LogLine{nowMs, std::move(line_)});
                line_.clear();
            }
            if (keep_) {
                times_.push_back(nowMs);
            }
        } else if (c != '\n' && sink_) {
            line_.push_back(traits_type::to_char_type(c));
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
    std::vector<uint64_t> times_;
};

// The log's lines in order, their times as the recorder kept them and their text read from the
// log as written; a line the file does not hold ends them.
class LogLineReader {
  public:
    // Both must outlive the reader.
    LogLineReader(std::span<const uint64_t> times, std::istream& text)
        : times_(times), text_(text) {
        Read();
    }

    bool More() const { return more_; }
    uint64_t NextTimeMs() const { return times_[next_]; }
    const LogLine& Next() const { return line_; }
    void Advance() {
        ++next_;
        Read();
    }

  private:
    void Read() {
        more_ = next_ < times_.size() && std::getline(text_, line_.text);
        line_.timeMs = more_ ? times_[next_] : 0;
    }

    std::span<const uint64_t> times_;
    std::istream& text_;
    std::size_t next_ = 0;
    bool more_ = false;
    LogLine line_;
};

}  // namespace host::sim
