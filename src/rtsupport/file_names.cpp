/*
 * Checks and rewrites NUL-terminated path strings in buffers the caller supplies, without
 * allocating.
 */
#include "file_names.h"

#include <cstring>

namespace rtsupport {

bool IsInvalidName(const char* path) {
    return std::strspn(path, kAllowedNameCharacters) != std::strlen(path);
}

void NormalizePath(const char* in, char* out) {
    // `out` ends with "/" after every step; the last one is taken off at the end.
    std::size_t length = 1;
    // Written before `in` is read, so the two buffers must not overlap.
    out[0] = '/';
    const char* cursor = in;
    while (*cursor != '\0') {
        const std::size_t size = std::strcspn(cursor, "/");
        if (size == 2 && cursor[0] == '.' && cursor[1] == '.') {
            if (length > 1) {
                // Steps over the final slash, then back to the one before it: "/a/b/" of length 5
                // becomes "/a/" of length 3.
                --length;
                while (out[length - 1] != '/') {
                    --length;
                }
            }
        } else if (size > 0 && !(size == 1 && cursor[0] == '.')) {
            std::memcpy(out + length, cursor, size);
            length += size;
            out[length++] = '/';
        }
        cursor += size;
        if (*cursor == '/') {
            ++cursor;
        }
    }
    // The root, of length 1, keeps its slash.
    if (length > 1) {
        --length;
    }
    out[length] = '\0';
}

void CopyUpperCase(const char* source, char* destination) {
    do {
        const char c = *source;
        *destination++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    } while (*source++ != '\0');
}

}  // namespace rtsupport
