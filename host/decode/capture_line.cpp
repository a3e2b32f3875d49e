#include "capture_line.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "json_text.h"

namespace host::decode {
namespace {

using nlohmann::json;

// Reads `text` from `at` on; nullopt wherever the general parser must decide.
class FlatReader {
  public:
    explicit FlatReader(std::string_view text) : text_(text) {}

    std::optional<json> Object() {
        json object = json::object();
        if (!Take('{')) {
            return std::nullopt;
        }
        if (Take('}')) {
            return AtEnd() ? std::optional<json>(std::move(object)) : std::nullopt;
        }
        for (;;) {
            std::optional<std::string_view> key;
            if (!Take('"') || !(key = String()) || !Take(':')) {
                return std::nullopt;
            }
            std::optional<json> value = Take('"') ? StringValue() : Integer();
            if (!value) {
                return std::nullopt;
            }
            object[std::string(*key)] =
                std::move(*value);  // a repeated key: the last one, as the parser
            if (Take('}')) {
                return AtEnd() ? std::optional<json>(std::move(object)) : std::nullopt;
            }
            if (!Take(',')) {
                return std::nullopt;
            }
        }
    }

  private:
    bool AtEnd() const { return at_ == text_.size(); }

    bool Take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Past the opening quote: the string's text, up to and past its closing quote.
    std::optional<std::string_view> String() {
        const std::size_t begin = at_;
        while (at_ < text_.size() && PlainInJsonString(text_[at_])) {
            ++at_;
        }
        if (!Take('"')) {
            return std::nullopt;
        }
        return text_.substr(begin, at_ - 1 - begin);
    }

    std::optional<json> StringValue() {
        const std::optional<std::string_view> text = String();
        return text ? std::optional<json>(std::string(*text)) : std::nullopt;
    }

    // The parser's integers: unsigned without a sign, signed with one; no leading zeros. One that
    // does not fit, a fraction or an exponent is left to the parser.
    std::optional<json> Integer() {
        const std::size_t begin = at_;
        const bool negative = Take('-');
        const std::size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) {
            return std::nullopt;
        }
        const char* const first = text_.data() + begin;
        const char* const last = text_.data() + at_;
        if (negative) {
            return Parsed<int64_t>(first, last);
        }
        return Parsed<uint64_t>(first, last);
    }

    template <typename T>
    static std::optional<json> Parsed(const char* first, const char* last) {
        T value{};
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc{} || end != last) {
            return std::nullopt;
        }
        return json(value);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

nlohmann::json ParseCaptureLine(std::string_view line) {
    if (std::optional<json> flat = FlatReader(line).Object()) {
        return std::move(*flat);
    }
    return json::parse(line, nullptr, false);
}

}  // namespace host::decode
