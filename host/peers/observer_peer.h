// A built-in observer end for tests, speaking the connection protocol from the wire records: it
// adds and removes itself at a subject (current or old level), records every notify message it
// gets, and sends ready reports of whatever content a test asks for, well-formed or not.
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

// The unit parameters an observer asks a subject for.
struct UnitParameters {
    uint32_t skip = 0;
    uint32_t minUnits = 1;
    uint32_t maxUnits = 1;
};

class ObserverPeer : public BuiltinObject {
  public:
    static constexpr uint32_t kNotifySelector = 21;
    using Parameters = UnitParameters;
    // One notify message as received.
    struct Notify {
        int32_t type;
        std::vector<uint8_t> bytes;
        wire::NotifyBatch Batch() const { return wire::Read<wire::NotifyBatch>(bytes); }
        wire::NotifyMessageV10 Message() const { return wire::Read<wire::NotifyMessageV10>(bytes); }
    };

    explicit ObserverPeer(Kernel& kernel) : kernel_(kernel) {}
    void SpeakAs(ObjectId self) { self_ = self; }
    wire::ServiceEntry NotifyEntry() const { return {self_, kNotifySelector}; }

    // Sends one control message and waits for the answer; the kernel's status, or 0 with
    // `LastReply()` holding the subject's answer.
    int32_t Control(const wire::ServiceEntry& subjectControl, int32_t command,
                    const Parameters& parameters = {});
    const wire::ControlReplyMessage& LastReply() const { return lastReply_; }

    // Ready reports to the subject's ready entry (from the last accepted reply unless given).
    int32_t SendReady(int32_t kind, std::span<const int32_t> tokens);
    int32_t SendReadyV10(int32_t kind, std::span<const wire::RegionPair> pairs);
    // Any bytes at all to the subject's ready entry, for messages a well-behaved peer never sends.
    int32_t SendRaw(const wire::ServiceEntry& target, const void* bytes, std::size_t size);
    // The tokens of every entry received since the last call, in order.
    std::vector<int32_t> TakeTokens();

    const std::vector<Notify>& Notifies() const { return notifies_; }

    bool HasEntry(uint32_t selector) const override { return selector == kNotifySelector; }
    void Receive(const Delivery& delivery) override;

  private:
    Kernel& kernel_;
    ObjectId self_ = -1;
    wire::ControlReplyMessage lastReply_{};
    std::vector<Notify> notifies_;
    std::size_t tokensTaken_ = 0;
};

}  // namespace host::peers
