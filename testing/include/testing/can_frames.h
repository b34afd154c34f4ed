// CAN frames for tests: one made from an identifier, a length and a fill
// byte, one from an identifier and its data bytes, and the comparison of
// two frames field by field (data up to the length only).
#pragma once

#include <common/can_types.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lorvik_testing {

inline CANFrame MakeFrame(ULONG id, BYTE length, BYTE fill = 0) {
  CANFrame frame{};
  frame.id = id;
  frame.length = length;
  std::memset(frame.data, fill, sizeof frame.data);
  return frame;
}

// A standard or extended data frame carrying `data` (at most 8 bytes).
inline CANFrame DataFrame(ULONG id, bool extended, const std::vector<BYTE>& data) {
  CANFrame frame{};
  frame.id = id;
  frame.extended = extended ? 1 : 0;
  frame.length = static_cast<BYTE>(std::min<size_t>(data.size(), sizeof frame.data));
  std::copy_n(data.begin(), frame.length, frame.data);
  return frame;
}

inline bool SameFrame(const CANFrame& a, const CANFrame& b) {
  return a.id == b.id && a.remote == b.remote && a.extended == b.extended &&
         a.send_type == b.send_type && a.length == b.length &&
         std::memcmp(a.data, b.data, a.length) == 0;
}

}  // namespace lorvik_testing
