// One end of the SOCK_SEQPACKET socketpair between the kernel and an object's process: whole
// frames in, whole frames out, with at most one descriptor riding along.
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

    // False when the other end is gone.
    bool Send(const FrameHead& head, std::span<const uint8_t> payload = {}, int descriptor = -1);

    enum class Received { Frame, Closed, TimedOut, Malformed };
    // Waits up to `timeoutMs` (negative: without limit) for one frame; its payload lands in
    // `payload`, an attached descriptor in `*descriptor` (-1 when none came; closed when the
    // caller passes null).
    Received Receive(FrameHead& head, std::vector<uint8_t>& payload, int* descriptor,
                     int timeoutMs);

  private:
    int socket_;
    int receiveTimeoutMs_ = -1;  // the socket's receive timeout; negative: none
    std::vector<uint8_t> buffer_;
};

}  // namespace host::isolation
