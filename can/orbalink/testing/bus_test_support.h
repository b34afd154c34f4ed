// Helpers shared by the Orbalink tests: frame construction and a channel
// opened through the VCI functions.
#pragma once

#include <orbalink/orbalink.h>

#include <common/can_types.h>

#include <cstdlib>
#include <cstring>

namespace orbalink::test {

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

inline void SetPacing(bool on) { setenv("ORBALINK_PACING", on ? "1" : "off", 1); }

// Opens (type, index), initialises channel with the timing pair, starts it.
inline void OpenChannel(DWORD type, DWORD index, DWORD channel, BYTE timing0 = 0x00,
                        BYTE timing1 = 0x1C) {
  VCI_OpenDevice(type, index, 0);
  CANInitConfig config{0, 0xFFFFFFFF, 0, 1, timing0, timing1, 0};
  VCI_InitCAN(type, index, channel, &config);
  VCI_StartCAN(type, index, channel);
}

}  // namespace orbalink::test
