// A loadable test object with one subject and one observer, wired as the real program wires its
// own: selector 4 is the subject's control entry (it returns to its caller for deliveries from
// this same object), 5 its ready entry, 6 the observer's connect entry and 7 its notify entry.
// Selectors 10 to 15 are entries that answer loopback deliveries in the ways the tests need.
#pragma once

#include <functional>
#include <vector>

#include "comm/received_notification.h"
#include "comm/vobserver.h"
#include "comm/vsubject.h"
#include "runtime/kernel_gate_table.h"

namespace comm_test {

const ObjectModule& Module();
VSubject& Subject();
VObserver& Observer();

inline constexpr int32_t kControlSelector = 4;
inline constexpr int32_t kReadySelector = 5;
inline constexpr int32_t kConnectSelector = 6;
inline constexpr int32_t kNotifySelector = 7;

// The user result the control entry passes to ControlHandler (0 unless a test sets it).
VStatus& ControlUserResult();
// The reply status the connect entry passes to ConnectHandler (0 unless a test sets it).
VStatus& ConnectReplyStatus();
// Called by the notify entry with each filled record and NotifyHandler's status.
std::function<void(const ReceivedNotification&, VStatus)>& OnNotify();

// Loopback entries: answer once with the 20 bytes 0..19; answer twice; return without answering;
// deliver to kAnswerOnce nested and then answer with 20 bytes of 0xee; give the innermost slot up
// and then answer; answer with 32 bytes, more than a control reply.
inline constexpr int32_t kAnswerOnce = 10;
inline constexpr int32_t kAnswerTwice = 11;
inline constexpr int32_t kNoAnswer = 12;
inline constexpr int32_t kNested = 13;
inline constexpr int32_t kCancelThenAnswer = 14;
inline constexpr int32_t kAnswerLong = 15;
// Statuses of the LocalReply (and nested LocalSend) calls those entries made, in order.
std::vector<VStatus>& EntryStatuses();

}  // namespace comm_test
