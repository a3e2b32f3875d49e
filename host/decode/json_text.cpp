/*
 * Appends JSON text to the caller's string, leaving what is already there in place. PutJson
 * recurses through objects and arrays and passes strings and numbers to the functions below it.
 * Text that needs escaping and the remaining value kinds go to the general DumpJson.
 */
#include "json_text.h"

#include <algorithm>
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

void PutJsonNumber(std::string& out, double value) {
    // Has to come first, because the conversion below works on finite numbers only.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The serializer's own conversion: std::to_chars does not promise the same digits.
    char digits[64];
    const char* const end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace host::decode
