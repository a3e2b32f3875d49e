/*
 * Sends and receives one frame per datagram over a socket that it owns and closes. Send gathers
 * head and payload into a single sendmsg, with an optional descriptor as ancillary data; Receive
 * reads into one reusable buffer, checks the sizes and then splits the bytes again. Receive keeps
 * the socket's timeout and that buffer as state between calls.
 */
#include "channel.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host::isolation {

// The buffer holds the largest legal frame, so a truncated datagram is by definition too long.
Channel::Channel(int socket) : socket_(socket), buffer_(kMaxFrame) {}

Channel::~Channel() {
    if (socket_ >= 0) {
        close(socket_);
    }
}

bool Channel::Send(const FrameHead& head, std::span<const uint8_t> payload, int descriptor) {
    if (payload.size() > kMaxPayload) {
        return false;
    }
    // The size is set in a copy, so callers need not fill in payloadSize.
    FrameHead sent = head;
    sent.payloadSize = static_cast<uint32_t>(payload.size());
    iovec parts[2] = {{&sent, sizeof sent}, {const_cast<uint8_t*>(payload.data()), payload.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = payload.empty() ? 1 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent_bytes = sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (sent_bytes >= 0) {
            return static_cast<std::size_t>(sent_bytes) == sizeof sent + payload.size();
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

Channel::Received Channel::Receive(FrameHead& head, std::vector<uint8_t>& payload, int* descriptor,
                                   int timeoutMs) {
    if (descriptor != nullptr) {
        *descriptor = -1;
    }
    // The receive itself waits, under the socket's receive timeout (set again only when the
    // limit changes): no poll before every frame.
    if (timeoutMs != receiveTimeoutMs_) {
        // A zero timeval means wait forever, which is what a negative timeout needs; a timeout of
        // 0 gives the same timeval and relies on MSG_DONTWAIT below. 1500 ms becomes 1 s and
        // 500000 us.
        const int limit = std::max(timeoutMs, 0);
        const timeval wait{limit / 1000, static_cast<suseconds_t>(limit % 1000) * 1000};
        if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
            return Received::Closed;
        }
        receiveTimeoutMs_ = timeoutMs;
    }
    iovec part{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    const int flags = MSG_CMSG_CLOEXEC | (timeoutMs == 0 ? MSG_DONTWAIT : 0);
    do {
        received = recvmsg(socket_, &message, flags);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Received::TimedOut;
    }
    // Zero bytes is the end of the stream: each real frame has at least a head.
    if (received <= 0) {
        return Received::Closed;
    }
    int attached = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&attached, CMSG_DATA(header), sizeof attached);
        }
    }
    const auto size = static_cast<std::size_t>(received);
    bool wellFormed = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && size >= sizeof head;
    if (wellFormed) {
        std::memcpy(&head, buffer_.data(), sizeof head);
        // The head must account for the datagram exactly: with a 120-byte head, 130 bytes received
        // require a payloadSize of 10.
        wellFormed = head.payloadSize == size - sizeof head;
    }
    if (descriptor != nullptr && wellFormed) {
        *descriptor = attached;
    } else if (attached >= 0) {
        // A descriptor nobody takes, or one that came with a malformed frame, is closed here so
        // that it does not leak.
        close(attached);
    }
    if (!wellFormed) {
        return Received::Malformed;
    }
    payload.assign(buffer_.begin() + sizeof head, buffer_.begin() + static_cast<long>(size));
    return Received::Frame;
}

}  // namespace host::isolation
