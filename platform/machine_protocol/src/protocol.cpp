// The header checks of the machine protocol.
#include "machine_protocol/protocol.h"

namespace machine_protocol {

// Copies each field from its offset in the 12 wire bytes, in the machine's byte order.
FrameHeader DecodeHeader(const unsigned char* bytes) {
  FrameHeader header;
  std::memcpy(&header.length, bytes, 4);
  std::memcpy(&header.kind, bytes + 4, 2);
  std::memcpy(&header.flags, bytes + 6, 2);
  std::memcpy(&header.sequence, bytes + 8, 4);
  return header;
}

bool HeaderIsValid(const FrameHeader& header, bool to_server) {
  if (header.kind >= static_cast<USHORT>(Kind::kCount)) {
    return false;
  }
  const KindInfo& info = kKinds[header.kind];
  ULONG fixed;
  ULONG limit;
  if (to_server) {
    if (!info.is_request || header.flags != 0) {
      return false;
    }
    fixed = info.request_fixed;
    limit = info.request_limit;
  } else {
    // Towards a client, flags 0 must be an event and kFlagReply a reply, and only to a request
    // whose answer is kReply.
    const bool reply = header.flags == kFlagReply;
    if (header.flags > kFlagReply || reply != info.is_request ||
        (reply && info.answer != kReply)) {
      return false;
    }
    fixed = info.reply_fixed;
    limit = info.reply_limit;
  }
  // Subtracts only after checking length >= fixed, so the unsigned difference cannot wrap; a hello
  // request (fixed 8, limit 0) passes only at length 8.
  return header.length >= fixed && header.length - fixed <= limit;
}

}  // namespace machine_protocol
