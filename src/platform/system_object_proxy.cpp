#include "system_object_proxy.h"

#include <cstring>

bool CopyNameField(char (&field)[kNameFieldSize], const char* name) {
    if (name == nullptr) {
        return false;
    }
    const std::size_t length = strnlen(name, kNameFieldSize);
    if (length >= kNameFieldSize) {
        return false;
    }
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, length);
    return true;
}
