/*
 * Gives a test a scratch directory and reads back the requests a booted object has sent. Each
 * query goes through the kernel's whole capture text again, keeps the calls with the wanted target
 * and selector, and turns their hex data into bytes. Single words are then taken from those bytes
 * by offset.
 */
#include "booted_probe.h"

#include <stdlib.h>

#include <cstring>
#include <stdexcept>

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp writes the final name over the X's, so it needs a buffer it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "rtsupport-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A word that does not lie fully inside the bytes reads as 0.
int32_t CapturedCall::Word(std::size_t offset) const {
    int32_t word = 0;
    if (offset + sizeof word <= bytes.size()) {
        std::memcpy(&word, bytes.data() + offset, sizeof word);
    }
    return word;
}

namespace {

// The text after `"key":` up to the next ',' or '"' (numbers) in one capture line.
std::string Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the key, its two quotes and the colon: 6 characters for "sel".
    std::size_t begin = at + key.size() + 3;
    if (begin < line.size() && line[begin] == '"') {
        ++begin;
    }
    return line.substr(begin, line.find_first_of(",\"}", begin) - begin);
}

}  // namespace

std::vector<CapturedCall> BootedProbe::CallsTo(int32_t target, uint32_t selector) const {
    std::vector<CapturedCall> calls;
    std::istringstream capture(booted_.CaptureText());
    for (std::string line; std::getline(capture, line);) {
        if (Field(line, "event") != "call" || Field(line, "to") != std::to_string(target) ||
            Field(line, "sel") != std::to_string(selector)) {
            continue;
        }
        CapturedCall call{target, selector, {}};
        const std::string hex = Field(line, "data");
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            call.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        calls.push_back(std::move(call));
    }
    return calls;
}
