// The old level's notify message: a 20-byte header and up to 236 bytes of items, of which the
// header and the L bytes in use are sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/service_entry.h"
#include "runtime/vstatus.h"

enum VNotifyItemKind : int32_t { ItemInline = 1, ItemRegion = 2 };

class VNotifyMessage {
  public:
    static constexpr int32_t kItemArea = 236;
    static constexpr int32_t kRegionItemSize = 12;  // kind, region id, data offset
    static constexpr int32_t kInlineItemHead = 8;   // kind, size; the data bytes follow
    static constexpr VStatus kStatusFull = 20;

    VNotifyMessage();
    // A copy of a received message; the item area is read whole, whatever L says.
    static VNotifyMessage From(const void* message);

    void SetSender(const ServiceEntry& entry) { subjectReady_ = entry; }
    // Appends one region item; 20 (message unchanged, text written) when it does not fit.
    VStatus SetData(int32_t regionId, uint32_t dataOffset);
    void Reset();

    const ServiceEntry& Sender() const { return subjectReady_; }
    int32_t ItemCount() const { return count_; }
    int32_t ItemBytes() const { return length_; }
    std::size_t Size() const { return 20 + static_cast<std::size_t>(length_); }
    const uint8_t* Items() const { return items_; }

  private:
    int32_t type_;
    ServiceEntry subjectReady_;
    int32_t count_;
    int32_t length_;
    uint8_t items_[kItemArea];

    friend struct VNotifyMessageLayout;
};

struct VNotifyMessageLayout {
    static_assert(sizeof(VNotifyMessage) == 256);
    static_assert(offsetof(VNotifyMessage, type_) == 0);
    static_assert(offsetof(VNotifyMessage, subjectReady_) == 4);
    static_assert(offsetof(VNotifyMessage, count_) == 12);
    static_assert(offsetof(VNotifyMessage, length_) == 16);
    static_assert(offsetof(VNotifyMessage, items_) == 20);
};
