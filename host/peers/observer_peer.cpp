/*
 * Plays the observer's side of a connection. Control gives the subject the notify entry, and its
 * answer, kept in lastReply_, supplies the ready entry that SendReady and SendReadyV10 send to, so
 * an accepted Control has to come before them. Receive only stores what arrives; TakeTokens
 * decodes it later, moving a cursor along the same list.
 */
#include "observer_peer.h"

#include <algorithm>

#include "exchange.h"
#include "kernel/kernel.h"

namespace host::peers {

int32_t ObserverPeer::Control(const wire::ServiceEntry& subjectControl, int32_t command,
                              const Parameters& parameters) {
    wire::ControlMessage message{};
    message.type = wire::kTypeControlMessage;
    message.command = command;
    message.observerNotify = NotifyEntry();
    message.skip = parameters.skip;
    message.minUnits = parameters.minUnits;
    message.maxUnits = parameters.maxUnits;
    wire::CopyName(message.name, "Test.Subject.S");
    // Preset to status 1 and a ready entry of -1, so that a failed exchange does not leave an
    // earlier subject's entry as the target of later reports.
    lastReply_ = wire::ControlReplyMessage{wire::kTypeControlReplyMessage, 1, {-1, -1}, 0};
    return Exchange(kernel_, self_, subjectControl, &message, sizeof message, &lastReply_,
                    sizeof lastReply_);
}

namespace {

// A ready report of the given kind listing `items` in `slots`; a count beyond the slots is sent as
// it is, so that a test can send one the subject must refuse.
template <typename Report, typename Item, std::size_t N>
Report ReadyOf(int32_t type, int32_t kind, const wire::ServiceEntry& observer,
               std::span<const Item> items, Item (Report::*slots)[N]) {
    Report report{};
    report.type = type;
    report.kind = kind;
    report.observerNotify = observer;
    report.count = static_cast<int32_t>(items.size());
    // N is deduced from the member pointer, so the copy stops at the end of the array: N + 1 items
    // fill N slots while the count says N + 1.
    std::copy_n(items.begin(), std::min(items.size(), N), report.*slots);
    return report;
}

}  // namespace

int32_t ObserverPeer::SendReady(int32_t kind, std::span<const int32_t> tokens) {
    const auto report =
        ReadyOf(wire::kTypeReadyReport, kind, NotifyEntry(), tokens, &wire::ReadyReport::tokens);
    return SendRaw(lastReply_.subjectReady, &report, sizeof report);
}

int32_t ObserverPeer::SendReadyV10(int32_t kind, std::span<const wire::RegionPair> pairs) {
    const auto report = ReadyOf(wire::kTypeReadyReportV10, kind, NotifyEntry(), pairs,
                                &wire::ReadyReportV10::pairs);
    return SendRaw(lastReply_.subjectReady, &report, sizeof report);
}

int32_t ObserverPeer::SendRaw(const wire::ServiceEntry& target, const void* bytes,
                              std::size_t size) {
    return kernel_.Send(self_, target.objectId, static_cast<uint32_t>(target.selector), bytes,
                        size);
}

std::vector<int32_t> ObserverPeer::TakeTokens() {
    std::vector<int32_t> tokens;
    // The cursor also passes messages of other types, so a second call with nothing new gives an
    // empty list.
    for (; tokensTaken_ < notifies_.size(); ++tokensTaken_) {
        const Notify& notify = notifies_[tokensTaken_];
        if (notify.type != wire::kTypeNotifyBatch) {
            continue;
        }
        const wire::NotifyBatch batch = notify.Batch();
        // The count comes from the message, so the array's size bounds the loop too; a negative
        // count gives no tokens.
        for (int32_t i = 0; i < batch.count && i < wire::kMaxNotifyEntries; ++i) {
            tokens.push_back(batch.entries[i].token);
        }
    }
    return tokens;
}

void ObserverPeer::Receive(const Delivery& delivery) {
    const auto type = wire::Read<int32_t>(delivery.bytes);
    // The bytes are copied, cut to the delivered size, because they are read after this call has
    // returned.
    notifies_.push_back(Notify{
        type,
        std::vector<uint8_t>(delivery.bytes.begin(),
                             delivery.bytes.begin() + static_cast<std::ptrdiff_t>(delivery.size))});
}

}  // namespace host::peers
