// Name utilities of the file system client.
#pragma once

namespace rtsupport {

// The characters a file name may hold; any other makes it invalid.
inline constexpr const char kAllowedNameCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$&#{}~%'()-@^`!_/.";

// True when `path` holds a character outside the allowed set.
bool IsInvalidName(const char* path);

// Writes the absolute form of `in` to `out`: empty and "." components dropped, ".." removing the
// component before it (and nothing at the root), no trailing "/" except for the root itself.
// `out` needs room for the length of `in` plus two bytes.
void NormalizePath(const char* in, char* out);

// Copies `source` with its NUL to `destination`, lower-case letters turned into upper case.
void CopyUpperCase(const char* source, char* destination);

}  // namespace rtsupport
