// A built-in subject end for tests, speaking the connection protocol from the wire records: it
// answers control messages with the status and level word a test chooses (-1 makes observers
// fall back to the old level), records ready reports, owns shared memory regions and sends notify
// messages of either level, well-formed or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kernel/builtin_object.h"
#include "wire/connection_records.h"

namespace host {
class Kernel;
}

namespace host::peers {

class SubjectPeer : public BuiltinObject {
  public:
    static constexpr uint32_t kControlSelector = 4;
    static constexpr uint32_t kReadySelector = 5;

    explicit SubjectPeer(Kernel& kernel) : kernel_(kernel) {}
    void SpeakAs(ObjectId self) { self_ = self; }
    wire::ServiceEntry ControlEntry() const { return {self_, kControlSelector}; }
    wire::ServiceEntry ReadyEntry() const { return {self_, kReadySelector}; }

    // What every control reply says.
    int32_t replyStatus = 0;
    int32_t replyLevel = wire::kLevelCurrent;
    // Ready reports received, whole.
    std::vector<wire::ReadyReport> readies;
    std::vector<wire::ReadyReportV10> readiesV10;
    std::vector<wire::ControlMessage> controls;
    // The size of every message received, control and ready alike, in order.
    std::vector<std::size_t> sizes;

    // A region of `size` bytes that other objects may attach; returns its id.
    int32_t CreateRegion(std::size_t size, uint8_t** base = nullptr);

    int32_t SendBatch(const wire::ServiceEntry& observer,
                      std::span<const wire::NotifyBatchEntry> entries, int16_t units = 1);
    // A level-1 notify message of the given items (already laid out) and item count.
    int32_t SendV10(const wire::ServiceEntry& observer, int32_t count,
                    std::span<const uint8_t> items);
    int32_t SendRaw(const wire::ServiceEntry& observer, const void* bytes, std::size_t size);

    bool HasEntry(uint32_t selector) const override {
        return selector == kControlSelector || selector == kReadySelector;
    }
    void Receive(const Delivery& delivery) override;

  private:
    Kernel& kernel_;
    ObjectId self_ = -1;
};

// Lays out level-1 notify items.
class ItemWriter {
  public:
    ItemWriter& Region(int32_t regionId, uint32_t offset);
    ItemWriter& Inline(std::span<const uint8_t> data);
    ItemWriter& Word(int32_t word);
    std::span<const uint8_t> Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace host::peers
