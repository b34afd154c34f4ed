// Frames of the machine protocol on a stream socket: whole frames sent in
// one piece, frames received with the header checked before the body is read.
#pragma once

#include <chrono>
#include <string>

#include "machine_protocol/protocol.h"

namespace machine_protocol {

// Sends all of `bytes`; false when the peer is gone or the send timed out.
bool SendAll(int fd, const std::string& bytes);

// How long a receiver waits for a frame; no limit by default.
struct ReceiveLimits {
  // The first byte of the frame must have come by then.
  std::chrono::steady_clock::time_point first_byte_by = std::chrono::steady_clock::time_point::max();
  // The rest must follow within this of the first byte.
  std::chrono::milliseconds whole_frame = std::chrono::milliseconds::max();
};

// Receives one frame whose header passes HeaderIsValid(to_server). The body
// grows as its bytes arrive, never to more than twice what came, so a
// header that only announces a large body costs nothing.
// Returns false at the end of the stream, on an error, when a limit passes,
// or on a header that fails the check (`malformed` tells the last).
bool ReceiveFrame(int fd, bool to_server, FrameHeader* header, std::string* body,
                  bool* malformed, const ReceiveLimits& limits = {});

}  // namespace machine_protocol
