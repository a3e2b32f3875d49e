#include "observer_peer.h"

#include <algorithm>

#include "kernel/kernel.h"

namespace host::peers {

int32_t ObserverPeer::Control(const wire::Entry& subjectControl, int32_t command,
                              const Parameters& parameters) {
    wire::ControlMessage message{};
    message.type = wire::kTypeControlMessage;
    message.command = command;
    message.observerNotify = NotifyEntry();
    message.skip = parameters.skip;
    message.minUnits = parameters.minUnits;
    message.maxUnits = parameters.maxUnits;
    wire::CopyName(message.name, "Test.Subject.S");
    lastReply_ = wire::ControlReply{wire::kTypeControlReply, 1, {-1, -1}, 0};
    ReplyHandle handle{{-1, 0}};
    int32_t status = kernel_.SendForReply(self_, subjectControl.objectId,
                                          static_cast<uint32_t>(subjectControl.selector), &message,
                                          sizeof message, &handle);
    if (status == kKernelOk) {
        status = kernel_.WaitForReply(self_, handle, &lastReply_, sizeof lastReply_, nullptr);
    }
    return status;
}

int32_t ObserverPeer::SendReady(int32_t kind, std::span<const int32_t> tokens) {
    wire::ReadyReport report{};
    report.type = wire::kTypeReadyReport;
    report.kind = kind;
    report.observerNotify = NotifyEntry();
    report.count = static_cast<int32_t>(tokens.size());
    std::copy_n(tokens.begin(), std::min<std::size_t>(tokens.size(), wire::kMaxReadyTokens),
                report.tokens);
    return SendRaw(lastReply_.subjectReady, &report, sizeof report);
}

int32_t ObserverPeer::SendReadyV10(int32_t kind, std::span<const wire::RegionPair> pairs) {
    wire::ReadyReportV10 report{};
    report.type = wire::kTypeReadyReportV10;
    report.kind = kind;
    report.observerNotify = NotifyEntry();
    report.count = static_cast<int32_t>(pairs.size());
    std::copy_n(pairs.begin(), std::min<std::size_t>(pairs.size(), wire::kMaxReadyPairs),
                report.pairs);
    return SendRaw(lastReply_.subjectReady, &report, sizeof report);
}

int32_t ObserverPeer::SendRaw(const wire::Entry& target, const void* bytes, std::size_t size) {
    return kernel_.Send(self_, target.objectId, static_cast<uint32_t>(target.selector), bytes,
                        size);
}

std::vector<int32_t> ObserverPeer::TakeTokens() {
    std::vector<int32_t> tokens;
    for (; tokensTaken_ < notifies_.size(); ++tokensTaken_) {
        const Notify& notify = notifies_[tokensTaken_];
        if (notify.type != wire::kTypeNotifyBatch) {
            continue;
        }
        const wire::NotifyBatch batch = notify.Batch();
        for (int32_t i = 0; i < batch.count && i < wire::kMaxNotifyEntries; ++i) {
            tokens.push_back(batch.entries[i].token);
        }
    }
    return tokens;
}

void ObserverPeer::Receive(const Delivery& delivery) {
    const auto type = wire::Read<int32_t>(delivery.bytes);
    notifies_.push_back(Notify{
        type,
        std::vector<uint8_t>(delivery.bytes.begin(),
                             delivery.bytes.begin() + static_cast<std::ptrdiff_t>(delivery.size))});
}

}  // namespace host::peers
