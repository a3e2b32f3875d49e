#include "fs_error.h"

namespace rtsupport {

int32_t ErrnoFromFsError(int32_t code) {
    constexpr int32_t kIo = 5;
    // Indexed by code 0 to 28; the errno numbers are the runtime library's own.
    constexpr int32_t kTable[] = {
        0,  13, kIo, 22, 9,  kIo, 17,  kIo, kIo, 22,  22,  kIo, 21,  kIo, 24,
        22, 2,  135, 28, 20, kIo, 134, kIo, kIo, kIo, kIo, 30,  kIo, 116,
    };
    constexpr int32_t kEntries = static_cast<int32_t>(sizeof kTable / sizeof kTable[0]);
    static_assert(kEntries == 29);
    return code >= 0 && code < kEntries ? kTable[code] : kIo;
}

}  // namespace rtsupport
