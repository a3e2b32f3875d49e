// Built-in objects (system objects, test peers) are plain C++ classes registered with the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "kernel_status.h"
#include "runtime/kernel_gate_table.h"

namespace host {

// One message as an entry sees it. `bytes` holds the `size` bytes sent, zero-filled to at least
// 256 bytes; it is valid until the entry returns.
struct Delivery {
    ObjectId from;
    ObjectId to;
    uint32_t selector;
    std::span<const uint8_t> bytes;
    std::size_t size;
    bool expectsReply;
};

// The answer to a SendForReply made by a built-in object, delivered in FIFO order. When the
// request can never be answered (its message was dropped, or the entry returned without replying)
// `data` is empty and `status` is kNoAnswer.
struct ReplyDelivery {
    ReplyHandle handle;
    ObjectId from;
    std::span<const uint8_t> data;
    int32_t status = kKernelOk;
};

class BuiltinObject {
  public:
    virtual ~BuiltinObject() = default;
    virtual bool HasEntry(uint32_t selector) const = 0;
    virtual void Receive(const Delivery& delivery) = 0;
    virtual void ReceiveReply(const ReplyDelivery&) {}
};

// A built-in object whose entries are callbacks by selector.
class CallbackObject : public BuiltinObject {
  public:
    using Entry = std::function<void(const Delivery&)>;
    using ReplyHandler = std::function<void(const ReplyDelivery&)>;

    void SetEntry(uint32_t selector, Entry entry) { entries_[selector] = std::move(entry); }
    void SetReplyHandler(ReplyHandler handler) { replyHandler_ = std::move(handler); }

    bool HasEntry(uint32_t selector) const override { return entries_.contains(selector); }
    void Receive(const Delivery& delivery) override { entries_.at(delivery.selector)(delivery); }
    void ReceiveReply(const ReplyDelivery& reply) override {
        if (replyHandler_) {
            replyHandler_(reply);
        }
    }

  private:
    std::map<uint32_t, Entry> entries_;
    ReplyHandler replyHandler_;
};

}  // namespace host
