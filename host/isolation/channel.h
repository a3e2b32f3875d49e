// One end of the SOCK_SEQPACKET socketpair between the kernel and an object's process: whole
// frames in, whole frames out, with at most one descriptor riding along. Anything else that
// arrives (an empty datagram, a cut frame, descriptors nobody asked for) is a malformed frame,
// and every descriptor that came with it is closed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frame.h"

namespace host::isolation {

class Channel {
  public:
    explicit Channel(int socket);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int Socket() const { return socket_; }

    // Bounds every send by `timeoutMs` from now on (negative: without limit).
    bool SetSendTimeout(int timeoutMs);

    enum class Sent { Frame, Closed, TimedOut };
    Sent Send(const FrameHead& head, std::span<const uint8_t> payload = {}, int descriptor = -1);

    enum class Received { Frame, Closed, TimedOut, Malformed };
    // Waits up to `timeoutMs` (negative: without limit) for one frame; its payload lands in
    // `payload`, an attached descriptor in `*descriptor` (-1 when none came). With a null
    // `descriptor` a frame that brings one is malformed.
    Received Receive(FrameHead& head, std::vector<uint8_t>& payload, int* descriptor,
                     int timeoutMs);

  private:
    int socket_;
    int receiveTimeoutMs_ = -1;  // the socket's receive timeout; negative: none
    std::vector<uint8_t> buffer_;
};

}  // namespace host::isolation
