/*
 * Sends and receives whole frames over a SOCK_SEQPACKET socket, one datagram per frame, with room
 * for one passed descriptor. Send joins head and payload in a single sendmsg; Receive reads a
 * datagram into the shared buffer_, sorts out its descriptors, checks the sizes and only then
 * copies the payload out. Because buffer_ and the remembered receive timeout belong to the object,
 * two threads must not receive on one Channel at once.
 */
#include "channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host::isolation {

Channel::Channel(int socket) : socket_(socket), buffer_(kMaxFrame) {}

Channel::~Channel() {
    if (socket_ >= 0) {
        close(socket_);
    }
}

namespace {

// Room for more descriptors than a frame may carry, so that a frame with too many still shows
// them all (and they are closed) rather than being cut by the kernel's truncation.
constexpr std::size_t kDescriptorRoom = 16;

// Splits milliseconds into seconds and microseconds: 1500 gives {1, 500000}. Zero and negative
// both give {0, 0}, which the socket options take as no time limit.
timeval Timeval(int timeoutMs) {
    const int limit = std::max(timeoutMs, 0);
    return timeval{limit / 1000, static_cast<suseconds_t>(limit % 1000) * 1000};
}

// A zero-length read on a SOCK_SEQPACKET socket is either the peer's end or an empty datagram.
bool PeerHungUp(int socket) {
    pollfd wait{socket, POLLRDHUP, 0};
    return poll(&wait, 1, 0) > 0 && (wait.revents & (POLLRDHUP | POLLHUP)) != 0;
}

}  // namespace

bool Channel::SetSendTimeout(int timeoutMs) {
    const timeval wait = Timeval(timeoutMs);
    return setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) == 0;
}

Channel::Sent Channel::Send(const FrameHead& head, std::span<const uint8_t> payload,
                            int descriptor) {
    if (payload.size() > kMaxPayload) {
        return Sent::Closed;
    }
    // The head is copied so that payloadSize comes from the span itself; whatever the caller put
    // there is ignored.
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
        // MSG_NOSIGNAL turns a closed peer into EPIPE, reported as Closed, instead of a SIGPIPE
        // that would by default end the process.
        const ssize_t sent_bytes = sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (sent_bytes >= 0) {
            return static_cast<std::size_t>(sent_bytes) == sizeof sent + payload.size()
                       ? Sent::Frame
                       : Sent::Closed;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return Sent::TimedOut;
        }
        if (errno != EINTR) {
            return Sent::Closed;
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
        const timeval wait = Timeval(timeoutMs);
        if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
            return Received::Closed;
        }
        receiveTimeoutMs_ = timeoutMs;
    }
    iovec part{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kDescriptorRoom)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    // A zero SO_RCVTIMEO means wait for ever, so a timeout of 0 needs MSG_DONTWAIT to return at
    // once.
    const int flags = MSG_CMSG_CLOEXEC | (timeoutMs == 0 ? MSG_DONTWAIT : 0);
    do {
        received = recvmsg(socket_, &message, flags);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Received::TimedOut;
    }
    if (received < 0) {
        return Received::Closed;
    }
    // Every descriptor that came is this process's now: one may be handed on, the rest close.
    int attached = -1;
    std::size_t descriptors = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // cmsg_len counts its own header: with a 16-byte header and a length of 24, two
        // descriptors came.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received_descriptor = -1;
            std::memcpy(&received_descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (++descriptors == 1) {
                attached = received_descriptor;
            } else {
                close(received_descriptor);
            }
        }
    }
    // An empty datagram from a live peer goes on and fails the size test below as Malformed; a
    // hang-up ends here as Closed.
    if (received == 0 && descriptors == 0 && PeerHungUp(socket_)) {
        return Received::Closed;
    }
    const auto size = static_cast<std::size_t>(received);
    // With a null descriptor even one attachment is too many; either truncation flag also spoils
    // the frame.
    bool wellFormed = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && size >= sizeof head &&
                      descriptors <= (descriptor != nullptr ? 1u : 0u);
    if (wellFormed) {
        std::memcpy(&head, buffer_.data(), sizeof head);
        // A 130-byte datagram must announce a payload of 10. On a mismatch head has already been
        // overwritten, so callers must not use it after Malformed.
        wellFormed = head.payloadSize == size - sizeof head;
    }
    // A descriptor handed over belongs to the caller from here on; one from a malformed frame is
    // closed instead.
    if (descriptor != nullptr && wellFormed) {
        *descriptor = attached;
    } else if (attached >= 0) {
        close(attached);
    }
    if (!wellFormed) {
        return Received::Malformed;
    }
    payload.assign(buffer_.begin() + sizeof head, buffer_.begin() + static_cast<long>(size));
    return Received::Frame;
}

}  // namespace host::isolation
