// CAN frames for tests: one made from an identifier, a length and a fill
// byte, and the comparison of two frames field by field (data up to the
// length only).
#pragma once

#include <common/can_types.h>

#include <cstring>

namespace lorvik_testing {

inline CANFrame MakeFrame(ULONG id, BYTE length, BYTE fill = 0) {
  CANFrame frame{};
  frame.id = id;
  frame.length = length;
  std::memset(frame.data, fill, sizeof frame.data);
  return frame;
}

inline bool SameFrame(const CANFrame& a, const CANFrame& b) {
  return a.id == b.id && a.remote == b.remote && a.extended == b.extended &&
         a.send_type == b.send_type && a.length == b.length &&
         std::memcmp(a.data, b.data, a.length) == 0;
}

}  // namespace lorvik_testing
