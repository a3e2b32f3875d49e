/*
 * Resolves object names to kernel ids, with the failure status chosen by the calling proxy, and
 * fills the fixed-size name fields of requests.
 */
#include "system_object_proxy.h"

#include <cstring>

#include "runtime/kernel_services.h"

VStatus VSystemObjectProxy::LookUp(const char* name, int32_t& objectId, VStatus notFound) {
    int32_t found = -1;
    const int32_t status = kernel::FindObjectByName(name, &found);
    if (status != 0) {
        // Said by the caller's status alone: the kernel logs which name was missed.
        objectId = -1;
        return notFound;
    }
    objectId = found;
    return kVStatusOK;
}

bool CopyNameField(char (&field)[kNameFieldSize], const char* name) {
    if (name == nullptr) {
        return false;
    }
    // The scan stops at 128: 127 characters fit with their NUL, 128 are refused.
    const std::size_t length = strnlen(name, kNameFieldSize);
    if (length >= kNameFieldSize) {
        return false;
    }
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, length);
    return true;
}
