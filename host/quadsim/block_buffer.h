// A stream buffer that gathers what is written into one block and hands it on a block at a time:
// a file is written in a few large writes however small the pieces it is made of, and never held
// whole in memory.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <streambuf>
#include <string_view>
#include <utility>

namespace host::sim {

class BlockBuffer : public std::streambuf {
  public:
    static constexpr std::size_t kBlockBytes = 1 << 16;

    explicit BlockBuffer(std::function<void(std::string_view)> sink)
        : sink_(std::move(sink)), block_(new char[kBlockBytes]) {  // not zeroed: written first
        setp(block_.get(), block_.get() + kBlockBytes);
    }

  protected:
    int_type overflow(int_type c) override {
        Hand();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // A piece that does not fit goes after what is gathered; one of a block or more goes on as
    // it is, not copied.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count > epptr() - pptr()) {
            Hand();
            if (count >= epptr() - pbase()) {
                sink_(std::string_view(text, static_cast<std::size_t>(count)));
                return count;
            }
        }
        std::memcpy(pptr(), text, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));  // below a block's size
        return count;
    }
    int sync() override {
        Hand();
        return 0;
    }

  private:
    void Hand() {
        if (pptr() > pbase()) {
            sink_(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        }
        setp(block_.get(), block_.get() + kBlockBytes);
    }

    std::function<void(std::string_view)> sink_;
    std::unique_ptr<char[]> block_;
};

}  // namespace host::sim
