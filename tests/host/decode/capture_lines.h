// Capture lines written by hand for the decoder's tests: message bytes as little-endian words
// (and any raw bytes after them), in the lines a run writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace capture_lines {

inline const char* const kObjects[] = {
    R"({"event":"object","oid":1,"name":"VServiceManager"})",
    R"({"event":"object","oid":3,"name":"VSystemLogger"})",
    R"({"event":"object","oid":4,"name":"VVirtualRobot"})",
    R"({"event":"object","oid":5,"name":"FileSystemManager"})",
    R"({"event":"object","oid":6,"name":"StanceDrill"})",
};

// Message bytes as the capture writes them: little-endian words, then `tail`, then zeros up to
// `pad` bytes.
inline std::string Hex(std::initializer_list<int32_t> words, std::string tail = {},
                       std::size_t pad = 0) {
    std::string bytes;
    for (const int32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>((static_cast<uint32_t>(word) >> (8 * i)) & 0xff));
        }
    }
    bytes += tail;
    bytes.resize(std::max(bytes.size(), pad), '\0');
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[static_cast<uint8_t>(c) >> 4];
        hex += digits[static_cast<uint8_t>(c) & 15];
    }
    return hex;
}

inline std::string Message(int seq, const char* event, int from, int to, int sel,
                           const std::string& hex) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"t_ms":0,"event":")" + event + R"(","from":)" +
           std::to_string(from) + R"(,"to":)" + std::to_string(to) + R"(,"sel":)" +
           std::to_string(sel) + R"(,"size":)" + std::to_string(hex.size() / 2) + R"(,"data":")" +
           hex + R"("})";
}

inline std::string Reply(int seq, int from, int to, int re, const std::string& hex) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"t_ms":0,"event":"reply","from":)" +
           std::to_string(from) + R"(,"to":)" + std::to_string(to) + R"(,"size":)" +
           std::to_string(hex.size() / 2) + R"(,"data":")" + hex + R"(","re":)" +
           std::to_string(re) + "}";
}

}  // namespace capture_lines
