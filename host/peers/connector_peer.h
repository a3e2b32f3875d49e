// A stand-in for the service manager in tests: it sends connect requests to an observer's connect
// entry and waits for the observer's answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/builtin_object.h"
#include "wire/connection_records.h"

namespace host {
class Kernel;
}

namespace host::peers {

class ConnectorPeer : public BuiltinObject {
  public:
    explicit ConnectorPeer(Kernel& kernel) : kernel_(kernel) {}
    void SpeakAs(ObjectId self) { self_ = self; }

    // Sends a connect request (command 0 connect, 1 disconnect) naming `subjectControl`; the
    // kernel's status, or 0 with `LastReply()` holding the observer's answer. A name of 128
    // characters or more fills the whole field with no terminator.
    int32_t Request(const wire::ServiceEntry& observerConnect, int32_t command,
                    const wire::ServiceEntry& subjectControl,
                    std::string_view name = "Test.Subject.S",
                    int32_t type = wire::kTypeConnectRequest);
    const wire::ReplyRecord& LastReply() const { return lastReply_; }

    bool HasEntry(uint32_t) const override { return false; }
    void Receive(const Delivery&) override {}

  private:
    Kernel& kernel_;
    ObjectId self_ = -1;
    wire::ReplyRecord lastReply_{};
};

}  // namespace host::peers
