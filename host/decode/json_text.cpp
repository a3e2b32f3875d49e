#include "json_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "capture_decoder.h"

namespace host::decode {
namespace {

template <typename T>
void PutInteger(std::string& out, T value) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void PutJson(std::string& out, const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object: {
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

}  // namespace

void PutJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    const char* const end = JsonNumberText(text, value);
    out.append(text, static_cast<std::size_t>(end - text));
}

namespace {

// Whether `count` millionths, exactly, lie well inside the interval of reals that round to their
// quotient `quotient`: not within 1/256 of its half-width of an edge. The library's conversion
// finds the shortest decimal only in a slightly narrowed interval, so a count's own digits are its
// text only where they are clear of the edges (all that differ lie within 1/680 of them).
bool ClearOfTheEdges(uint32_t count, double quotient) {
    // (quotient - count / 10^6) * 10^6, its one rounding negligible at this size.
    const double off = std::fma(quotient, 1e6, -static_cast<double>(count));
    const auto bits = std::bit_cast<uint64_t>(quotient);
    const double halfGap = off <= 0 ? (std::bit_cast<double>(bits + 1) - quotient) / 2
                                    : (quotient - std::bit_cast<double>(bits - 1)) / 2;
    return std::fabs(off) < halfGap * 1e6 * (1 - 1.0 / 256);
}

}  // namespace

void PutJsonMicros(std::string& out, int32_t micros) {
    const auto count = static_cast<uint32_t>(micros < 0 ? -int64_t{micros} : int64_t{micros});
    const double value = static_cast<double>(micros) / 1e6;
    if (micros == 0 || count >= static_cast<uint32_t>(kMicrosByDigits) ||
        !ClearOfTheEdges(count, value < 0 ? -value : value)) {
        PutJsonNumber(out, value);
        return;
    }
    // The digits without their trailing zeros and where the decimal point goes, laid out by the
    // library's own layout of the digits its conversion gives.
    char text[32];
    char* digits = text;
    if (micros < 0) {
        *digits++ = '-';
    }
    uint32_t significant = count;
    int exponent = -6;
    while (significant % 10 == 0) {
        significant /= 10;
        ++exponent;
    }
    const int length =
        static_cast<int>(std::to_chars(digits, text + sizeof text, significant).ptr - digits);
    const char* const end = nlohmann::detail::dtoa_impl::format_buffer(
        digits, length, exponent, -4, std::numeric_limits<double>::digits10);
    out.append(text, static_cast<std::size_t>(end - text));
}

JsonNumberMemo::JsonNumberMemo() : slots_(std::make_unique<Slot[]>(kSlots)) {}

void JsonNumberMemo::Put(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const auto bits = std::bit_cast<uint64_t>(value);
    // Fibonacci hashing: the top bits of the product spread values that differ only low down.
    Slot& slot = slots_[(bits * 0x9e3779b97f4a7c15u) >> (64 - std::countr_zero(kSlots))];
    if (slot.length == 0 || slot.bits != bits) {
        slot.bits = bits;
        slot.length =
            static_cast<uint8_t>(JsonNumberText(slot.text.data(), value) - slot.text.data());
    }
    out.append(slot.text.data(), slot.length);
}

}  // namespace host::decode
