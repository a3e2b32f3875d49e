// Reading a capture line directly must give what the library's parser gives, for any text.
#include "decode/capture_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

// The same value of the same types all through (0 read as unsigned is not 0 read as signed).
bool Same(const json& a, const json& b) {
    if (a.is_discarded() || b.is_discarded()) {
        return a.is_discarded() && b.is_discarded();
    }
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    if (a.is_object()) {
        for (const auto& [key, value] : a.items()) {
            if (!b.contains(key) || !Same(value, b[key])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!Same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

TEST(CaptureLineTest, ReadsWhatTheParserReads) {
    const std::string lines[] = {
        // As the capture writes them.
        R"({"event":"object","oid":1,"name":"VServiceManager"})",
        R"({"seq":7,"t_ms":16,"event":"send_for_reply","from":6,"to":4,"sel":5,"size":4,"data":"0a0b0c0d"})",
        R"({"seq":8,"t_ms":16,"event":"reply","from":4,"to":6,"size":0,"data":"","re":7})",
        R"({"event":"region_create","oid":6,"rid":2,"size":4096})",
        // Flat, but numbers at and past their limits, and repeated keys.
        R"({})",
        R"({"a":1,"a":"two"})",
        R"({"n":-0,"m":0,"k":-5})",
        R"({"max":18446744073709551615,"over":18446744073709551616})",
        R"({"min":-9223372036854775808,"under":-9223372036854775809})",
        R"({"lead":01})",
        R"({"lead":-01})",
        R"({"f":1.5})",
        R"({"e":1e3})",
        R"({"minus":-})",
        // Strings the general parser must judge.
        R"({"q":"a\"b"})",
        "{\"tab\":\"a\tb\"}",
        "{\"del\":\"a\x7f\"}",
        "{\"utf8\":\"caf\xc3\xa9\"}",
        "{\"bad\":\"\xff\"}",
        R"({"u":"\u0041"})",
        // Other JSON and not JSON.
        R"({ "a": 1 })",
        R"({"a":1} )",
        R"({"a":1}x)",
        R"({"a":1,})",
        R"({"a":true,"b":null})",
        R"({"a":[1,2],"b":{"c":3}})",
        R"([1,2])",
        R"("text")",
        "",
        "{",
        R"({"a")",
        R"({"a":)",
        R"({"a":"x)",
        "not json at all",
        "{\"a\":1}\r",
    };
    for (const std::string& line : lines) {
        EXPECT_TRUE(Same(host::decode::ParseCaptureLine(line), json::parse(line, nullptr, false)))
            << line;
    }
}

}  // namespace
