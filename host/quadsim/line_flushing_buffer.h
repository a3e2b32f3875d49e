// A stream buffer that hands everything to another and flushes it at every line end, so that a
// reader following the file (quadsim decode --follow) sees each line once it is complete, and
// never half of one.
#pragma once

#include <cstring>
#include <streambuf>

namespace host::sim {

class LineFlushingBuffer : public std::streambuf {
  public:
    // `target` must outlive the buffer.
    explicit LineFlushingBuffer(std::streambuf* target) : target_(target) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        if (traits_type::eq_int_type(target_->sputc(byte), traits_type::eof()) ||
            (byte == '\n' && target_->pubsync() != 0)) {
            return traits_type::eof();
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize written = target_->sputn(text, count);
        if (written == count && std::memchr(text, '\n', static_cast<std::size_t>(count)) &&
            target_->pubsync() != 0) {
            return 0;
        }
        return written;
    }
    int sync() override { return target_->pubsync(); }

  private:
    std::streambuf* target_;
};

}  // namespace host::sim
