// A local stand-in for a system object that this object knows only by name: it looks the object
// up on first use and keeps the id it found.
#pragma once

#include <cstdint>

#include "runtime/vstatus.h"

class VSystemObjectProxy {
  public:
    virtual ~VSystemObjectProxy() = default;
    virtual VStatus FindSystemObject() = 0;

  protected:
    // 0 when `objectId` is known already; otherwise what the lookup gives.
    VStatus EnsureFound(int32_t objectId) {
        return objectId == -1 ? FindSystemObject() : kVStatusOK;
    }
    // Looks the object named `name` up into `objectId`: 0, or `notFound` with `objectId` -1.
    VStatus LookUp(const char* name, int32_t& objectId, VStatus notFound);
};

// A name or locator must fit its 128-byte field with its terminating NUL.
inline constexpr int kNameFieldSize = 128;
// Returned, with nothing sent, for an argument that is missing or does not fit its field.
inline constexpr VStatus kVStatusBadArgument = 4;
// A request that the kernel did not deliver.
inline constexpr VStatus kVStatusNotDelivered = 2;

// Copies a NUL-terminated name into a field and zeroes the rest; false (field untouched) when the
// name is missing or too long for the field.
bool CopyNameField(char (&field)[kNameFieldSize], const char* name);
