/*
 * Builds and copies notify messages; `count_` and `length_` advance together, so Size() covers
 * just the items in use.
 */
#include "vnotify_message.h"

#include <cstring>
#include <iostream>

#include "connection_messages.h"

VNotifyMessage::VNotifyMessage()
    : type_(TypeVNotifyMessage), subjectReady_{-1, -1}, count_(0), length_(0), items_{} {}

VNotifyMessage VNotifyMessage::From(const void* message) {
    VNotifyMessage copy;
    // Reads all 256 bytes, so the source buffer must be that long even for a short message.
    std::memcpy(static_cast<void*>(&copy), message, sizeof copy);
    return copy;
}

VStatus VNotifyMessage::SetData(int32_t regionId, uint32_t dataOffset) {
    // 19 items take 228 bytes; a twentieth would need 240 of the 236.
    if (length_ + kRegionItemSize > kItemArea) {
        std::cout << "Error ! VSubject::VNotifyMessage::SetData()" << std::endl
                  << "\tData size exceeded message size." << std::endl;
        return kStatusFull;
    }
    const int32_t item[3] = {ItemRegion, regionId, static_cast<int32_t>(dataOffset)};
    std::memcpy(items_ + length_, item, sizeof item);
    ++count_;
    length_ += kRegionItemSize;
    return kVStatusOK;
}

void VNotifyMessage::Reset() {
    count_ = 0;
    length_ = 0;
}
