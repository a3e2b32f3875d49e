/*
 * Formats the digits with to_chars, so the stream's number base plays no part.
 */
#include "pointer_form.h"

#include <charconv>
#include <string_view>

std::ostream& operator<<(std::ostream& out, PointerForm form) {
    if (form.value == 0) {
        return out << '0';
    }
    // Two digits per byte hold even the largest value.
    char digits[2 * sizeof(std::uintptr_t)];
    const auto end = std::to_chars(digits, digits + sizeof digits, form.value, 16).ptr;
    return out << "0x" << std::string_view(digits, static_cast<std::size_t>(end - digits));
}
