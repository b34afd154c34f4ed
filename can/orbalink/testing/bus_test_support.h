// Helpers shared by the Orbalink tests: frames, pacing, and a channel
// opened through the VCI functions.
#pragma once

#include <orbalink/orbalink.h>

#include <common/can_types.h>
#include <testing/can_frames.h>

#include <cstdlib>

namespace orbalink::test {

using lorvik_testing::MakeFrame;
using lorvik_testing::SameFrame;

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
