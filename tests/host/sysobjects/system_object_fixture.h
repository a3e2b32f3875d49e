// A host kernel with one built-in peer that sends system objects raw requests and reads their
// answers, with the kernel's log in a string.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/kernel.h"

class SystemObjectFixture : public testing::Test {
  protected:
    SystemObjectFixture() { kernel_.SetLog(&log_); }

    host::ObjectId AddPeer(const std::string& name = "Peer") {
        peer_ = kernel_.AddBuiltin(name, peerObject_);
        return peer_;
    }

    struct Answer {
        int32_t kernelStatus;
        std::vector<int32_t> words;  // the reply, word by word
    };
    // A Call from the peer with `bytes`; the answer cut to `replyWords` words.
    Answer Ask(host::ObjectId target, uint32_t selector, const std::vector<uint8_t>& bytes,
               std::size_t replyWords = 2) {
        Answer answer{0, std::vector<int32_t>(replyWords, 0x7eadbeef)};
        answer.kernelStatus = kernel_.Call(peer_, target, selector, bytes.data(), bytes.size(),
                                           answer.words.data(), replyWords * sizeof(int32_t));
        return answer;
    }

    // Log lines, one string each.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream text(log_.str());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    host::Kernel kernel_;
    std::ostringstream log_;
    host::CallbackObject peerObject_;
    host::ObjectId peer_ = -1;
};

// Little-endian bytes of 32-bit words, then raw text, then zeros up to `size` (when larger).
inline std::vector<uint8_t> Bytes(std::initializer_list<int32_t> words,
                                  const std::string& text = "", std::size_t size = 0) {
    const std::size_t wordBytes = words.size() * 4;
    std::vector<uint8_t> bytes(std::max(wordBytes + text.size(), size));
    if (wordBytes > 0) {
        std::memcpy(bytes.data(), std::data(words), wordBytes);
    }
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(wordBytes));
    return bytes;
}
