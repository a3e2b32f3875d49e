#include "json_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "capture_decoder.h"

namespace host::decode {
namespace {

template <typename T>
void PutInteger(std::string& out, T value) {
    // The longest 64-bit values take 20 characters, sign included, so 24 are enough. to_chars
    // writes no NUL, so the length comes from the end it returns.
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void PutJson(std::string& out, const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object: {
            // The separator doubles as the test for an empty object: it is still '{' after the
            // loop when there was no member, and "{}" is then written at once.
            char separator = '{';
            for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
                out += separator;
                PutJsonString(out, key);
                out += ':';
                PutJson(out, member);
                separator = ',';
            }
            out += separator == '{' ? "{}" : "}";
            return;
        }
        case Type::array: {
            JsonArrayText array(out);
            for (const nlohmann::json& item : value.get_ref<const nlohmann::json::array_t&>()) {
                PutJson(array.Next(), item);
            }
            array.Close();
            return;
        }
        case Type::string:
            PutJsonString(out, value.get_ref<const std::string&>());
            return;
        // Kept apart from the signed case, as values above the int64_t maximum would not survive
        // it.
        case Type::number_unsigned:
            PutJsonNumber(out, value.get<uint64_t>());
            return;
        case Type::number_integer:
            PutJsonNumber(out, value.get<int64_t>());
            return;
        case Type::number_float:
            PutJsonNumber(out, value.get<double>());
            return;
        case Type::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Type::null:
            out += "null";
            return;
        default:  // binary, discarded
            out += DumpJson(value);
            return;
    }
}

void PutJsonString(std::string& out, std::string_view text) {
    // One character that is not plain sends the whole text to the library. Empty text passes the
    // test and gives a pair of quotes.
    if (std::all_of(text.begin(), text.end(), PlainInJsonString)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += DumpJson(text);
    }
}

void PutJsonNumber(std::string& out, uint64_t value) {
    PutInteger(out, value);
}

void PutJsonNumber(std::string& out, int64_t value) {
    PutInteger(out, value);
}

namespace {

// The library's text of a finite double, into `text` (room for 32 characters); its end.
char* JsonNumberText(char* text, double value) {
    // The serializer's own conversion: std::to_chars does not promise the same digits.
    return nlohmann::detail::to_chars(text, text + 32, value);
}

char* NullText(char* text) {
    constexpr std::string_view kNull = "null";
    return std::copy(kNull.begin(), kNull.end(), text);
}

}  // namespace

char* WriteJsonNumber(char* text, double value) {
    return std::isfinite(value) ? JsonNumberText(text, value) : NullText(text);
}

void PutJsonNumber(std::string& out, double value) {
    char text[kJsonNumberRoom];
    const char* const end = WriteJsonNumber(text, value);
    out.append(text, static_cast<std::size_t>(end - text));
}

namespace {

// Whether `count` millionths, exactly, lie well inside the interval of reals that round to their
// quotient `quotient` (positive): not within 1/256 of its half-width of an edge. The library's
// conversion finds the shortest decimal only in a slightly narrowed interval, so a count's own
// digits are its text only where they are clear of the edges (all that differ lie within 1/680
// of them).
bool ClearOfTheEdges(uint32_t count, double quotient) {
    // quotient = m * 2^-shift exactly, so (quotient - count / 10^6) * 10^6 * 2^shift is the
    // integer m * 10^6 - count * 2^shift. That is at most half of 10^6 in size, so it comes out
    // exact in wrapping 64-bit arithmetic, although its terms do not fit.
    const auto bits = std::bit_cast<uint64_t>(quotient);
    constexpr uint64_t kHidden = uint64_t{1} << 52;
    const uint64_t m = (bits & (kHidden - 1)) | kHidden;
    const auto shift = static_cast<int>(1075 - (bits >> 52));
    const uint64_t scaled = shift >= 64 ? 0 : uint64_t{count} << shift;
    const auto off = static_cast<int64_t>(m * 1000000u - scaled);
    // In those units the interval's half-width is 1/2, or 1/4 below a power of two.
    const uint64_t size = off < 0 ? static_cast<uint64_t>(-off) : static_cast<uint64_t>(off);
    const uint64_t halves = off > 0 && m == kHidden ? 1024 : 512;
    return size * halves < 255u * 1000000u;
}

// The library's text of a count of millionths from 100 up, as it lays out their digits: the
// units, a point and the decimals without their trailing zeros (at least one).
char* MillionthsText(char* text, uint32_t count) {
    *text++ = static_cast<char>('0' + count / 1000000);  // below kMicrosByDigits: one digit
    *text++ = '.';
    uint32_t decimals = count % 1000000;
    if (decimals == 0) {
        *text++ = '0';
        return text;
    }
    int length = 6;
    while (decimals % 10 == 0) {
        decimals /= 10;
        --length;
    }
    for (int at = length - 1; at >= 0; --at) {
        text[at] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return text + length;
}

}  // namespace

void PutJsonMicros(std::string& out, int32_t micros) {
    const auto count = static_cast<uint32_t>(micros < 0 ? -int64_t{micros} : int64_t{micros});
    const double value = static_cast<double>(micros) / 1e6;
    if (count < 100 || count >= static_cast<uint32_t>(kMicrosByDigits) ||
        !ClearOfTheEdges(count, value < 0 ? -value : value)) {
        // Zero, the few with an exponent, those too large to be sure of, and those near an edge.
        PutJsonNumber(out, value);
        return;
    }
    char text[16];
    char* digits = text;
    if (micros < 0) {
        *digits++ = '-';
    }
    const char* const end = MillionthsText(digits, count);
    out.append(text, static_cast<std::size_t>(end - text));
}

JsonNumberMemo::JsonNumberMemo() : slots_(std::make_unique<Slot[]>(kSlots)) {}

char* JsonNumberMemo::Write(char* text, double value) {
    if (!std::isfinite(value)) {
        return NullText(text);
    }
    const auto bits = std::bit_cast<uint64_t>(value);
    // Fibonacci hashing: the top bits of the product spread values that differ only low down.
    Slot& slot = slots_[(bits * 0x9e3779b97f4a7c15u) >> (64 - std::countr_zero(kSlots))];
    if (slot.length == 0 || slot.bits != bits) {
        slot.bits = bits;
        slot.length =
            static_cast<uint8_t>(JsonNumberText(slot.text.data(), value) - slot.text.data());
    }
    return std::copy_n(slot.text.data(), slot.length, text);
}

void JsonNumberMemo::Put(std::string& out, double value) {
    char text[kJsonNumberRoom];
    const char* const end = Write(text, value);
    out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace host::decode
