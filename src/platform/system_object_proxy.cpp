/*
 * Gives derived proxies their lookup by name and packs names into fixed-size request fields.
 * Failures are logged through SystemLog(), which has its own lookup and does not use this class.
 */
#include "system_object_proxy.h"

#include <cstring>

#include "runtime/kernel_services.h"
#include "system_log.h"

VStatus VSystemObjectProxy::LookUp(const char* name, int32_t& objectId, VStatus notFound) {
    int32_t found = -1;
    const int32_t status = kernel::FindObjectByName(name, &found);
    if (status != 0) {
        // -1 is what EnsureFound() takes as unknown, so the next request tries again.
        objectId = -1;
        if (!lookupFailing_) {
            // Once per streak: a proxy used at every step would otherwise flood the log.
            lookupFailing_ = true;
            SystemLog(1, "%s : %s %s %d", "VSystemObjectProxy::FindSystemObject()",
                      "FindObjectByName() FAILED for", name, status);
        }
        return notFound;
    }
    // A success ends the streak; the next failure is logged again.
    lookupFailing_ = false;
    objectId = found;
    return kVStatusOK;
}

bool CopyNameField(char (&field)[kNameFieldSize], const char* name) {
    if (name == nullptr) {
        return false;
    }
    // strnlen stops after 128 bytes, even in a name without a NUL. 127 characters fit; 128 leave
    // no room for the NUL.
    const std::size_t length = strnlen(name, kNameFieldSize);
    if (length >= kNameFieldSize) {
        return false;
    }
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, length);
    return true;
}
