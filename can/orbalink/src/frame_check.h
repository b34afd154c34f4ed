// What Orbalink accepts as a frame to transmit.
#pragma once

#include <common/can_types.h>

namespace orbalink {

// A valid frame has at most 8 data bytes and an identifier that fits its
// format (11 bits standard, 29 bits extended).
inline bool IsValidFrame(const CANFrame& frame) {
  const ULONG idLimit = frame.extended ? 0x1FFFFFFFu : 0x7FFu;
  return frame.length <= 8 && frame.id <= idLimit;
}

}  // namespace orbalink
