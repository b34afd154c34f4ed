// Frames of the machine protocol on a stream socket: whole frames sent in
// one piece, frames received with the header checked before the body is read.
#pragma once

#include <string>

#include "machine/protocol.h"

namespace machine {

// Sends all of `bytes`; false when the peer is gone or the send timed out.
bool SendAll(int fd, const std::string& bytes);

// Receives one frame whose header passes HeaderIsValid(to_server).
// Returns false at the end of the stream, on an error, or on a header that
// fails the check (`malformed` tells the last).
bool ReceiveFrame(int fd, bool to_server, FrameHeader* header, std::string* body,
                  bool* malformed);

}  // namespace machine
