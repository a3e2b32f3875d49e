// JSON written as text must be byte for byte what the library's dump gives for the same value.
#include "decode/json_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/capture_decoder.h"

namespace {

using host::decode::DumpJson;
using nlohmann::json;

// The branch is chosen at compile time, because neither writer need accept the other's type. The
// test is for exactly std::string: a bare literal would arrive as a const char pointer and go to
// the number writer.
template <typename T>
std::string Put(T value) {
    std::string out;
    if constexpr (std::is_same_v<T, std::string>) {
        host::decode::PutJsonString(out, value);
    } else {
        host::decode::PutJsonNumber(out, value);
    }
    return out;
}

TEST(JsonTextTest, NumbersAsTheLibraryPrintsThem) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The values sit where the form of the text changes: negative zero, large and small exponents,
    // the smallest subnormal and the largest finite double. Infinities and NaN have no JSON
    // number, and the library writes null for them.
    const double doubles[] = {0.0,      -0.0,     1.0,         -1.0,   0.1,
                              1e6 / 3,  2.5e-7,   1e21,        1e22,   1e-7,
                              123456.0, 0.123456, -3.141592,   5e-324, 1.7976931348623157e308,
                              kInf,     -kInf,    std::nan("")};
    for (const double value : doubles) {
        // Texts are compared, not values, since NaN equals nothing and 0.0 equals -0.0.
        EXPECT_EQ(Put(value), DumpJson(value)) << value;
    }
    for (const int64_t value : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max()}) {
        EXPECT_EQ(Put(value), DumpJson(value));
    }
    // This value does not fit in int64_t, so passing through a signed type would print -1.
    EXPECT_EQ(Put(std::numeric_limits<uint64_t>::max()),
              DumpJson(std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ(Put(int32_t{-7}), "-7");
}

TEST(JsonTextTest, StringsEscapedAsTheLibraryEscapesThem) {
    // The last two are not valid UTF-8: 0xff can never occur in it, and the final text stops after
    // two bytes of a three-byte character.
    const std::string texts[] = {"",
                                 "plain name/with.dots-and spaces",
                                 "quote \" and \\ backslash",
                                 "tab\tnew\nline\x01\x1f\x7f",
                                 "caf\xc3\xa9 \xe2\x82\xac",
                                 "bad \xff byte",
                                 "cut \xe2\x82"};
    for (const std::string& text : texts) {
        EXPECT_EQ(Put(text), DumpJson(text)) << text;
    }
}

TEST(JsonTextTest, AnyValueAsTheLibraryDumpsIt) {
    // The last value is an object, because both of its items are pairs that start with a string;
    // the inner list has a newline and a number, so it is an array. Its bad byte is in a key as
    // well as in a value.
    const json values[] = {
        json::object(),
        json::array(),
        nullptr,
        true,
        json::parse(R"({"b":[1,-2,3.25,false,null,{}],"a":{"z":"caf\u00e9","y":[[]]},"":0})"),
        json::binary({1, 2}),
        {{"bad \xff key", "bad \xff value"}, {"quote\"", {"\n", 18446744073709551615u}}},
    };
    for (const json& value : values) {
        std::string out;
        host::decode::PutJson(out, value);
        EXPECT_EQ(out, DumpJson(value)) << DumpJson(value);
    }
}

TEST(JsonTextTest, ArraysOfNumbers) {
    std::string out;
    host::decode::PutJsonArray(out, std::array<double, 3>{0.5, -2.0, 1e-9});
    // The writers append, so the empty array must land right after the first one without
    // disturbing it.
    host::decode::PutJsonArray(out, std::array<int32_t, 0>{});
    EXPECT_EQ(out, DumpJson(json::array({0.5, -2.0, 1e-9})) + "[]");
    // Longer than the text made at once.
    const std::vector<int64_t> integers(40, std::numeric_limits<int64_t>::min());
    // These are the longest texts a double takes, 24 characters each, so the array comes to 1001
    // with commas and brackets.
    const std::vector<double> doubles(40, -1.7976931348623157e308);
    out.clear();
    host::decode::PutJsonArray(out, integers);
    host::decode::PutJsonArray(out, doubles);
    EXPECT_EQ(out, DumpJson(integers) + DumpJson(doubles));
}

// Every count the digits' way is taken for, and those around its ends, which the library
// converts: each the same text as the quotient converted.
TEST(JsonTextTest, MillionthsAsTheirQuotientPrints) {
    constexpr int32_t kEnd = host::decode::kMicrosByDigits;
    std::string fromDigits, converted;
    std::size_t differing = 0;
    // Both strings are cleared and reused in the loop, which saves making new ones for each of the
    // many counts.
    for (int32_t micros = -kEnd - 100; micros <= kEnd + 100; ++micros) {
        fromDigits.clear();
        converted.clear();
        host::decode::PutJsonMicros(fromDigits, micros);
        host::decode::PutJsonNumber(converted, static_cast<double>(micros) / 1e6);
        // The counter goes up only on a difference, and the first five are printed; the total is
        // checked after the loop.
        if (fromDigits != converted && ++differing <= 5) {
            ADD_FAILURE() << micros << ": " << fromDigits << " against " << converted;
        }
    }
    EXPECT_EQ(differing, 0u);
    // The ends of the type lie far outside the loop's range and are tried on their own.
    for (const int32_t micros :
         {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        fromDigits.clear();
        host::decode::PutJsonMicros(fromDigits, micros);
        EXPECT_EQ(fromDigits, DumpJson(static_cast<double>(micros) / 1e6));
    }
}

// A value written again, or after others have taken its slot, is the same text; so are the values
// the library writes without digits.
TEST(JsonTextTest, RememberedNumbersAsTheLibraryPrintsThem) {
    host::decode::JsonNumberMemo memo;
    // 0.0 and -0.0 stand side by side because they compare equal but print differently: a memo
    // that matched them with == would give the wrong text for the second.
    std::vector<double> values = {
        0.0, -0.0, 1.0, std::nan(""), std::numeric_limits<double>::infinity(), 5e-324};
    for (int i = 1; i <= 20000; ++i) {
        values.push_back(std::sin(i * 1e-3));
    }
    // The first round fills the memo, and the second meets values that are still held or have been
    // replaced.
    for (int round = 0; round < 2; ++round) {
        for (const double value : values) {
            std::string out;
            memo.Put(out, value);
            ASSERT_EQ(out, Put(value)) << value << " in round " << round;
        }
    }
}

}  // namespace
