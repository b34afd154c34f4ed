// Bus time of a CAN frame at the bit rate given by a channel's timing pair.
//
// The timing pair is read as the two bus timing registers of the classic
// controller clocked at 8 MHz: Timing0 bits 0..5 = prescaler - 1, Timing1
// bits 0..3 = segment 1 - 1, bits 4..6 = segment 2 - 1. One bit lasts
// (1 + segment 1 + segment 2) time quanta of 2 * prescaler / 16 MHz.
// Examples: 0x00/0x1C = 500 kbit/s, 0x00/0x14 = 1000 kbit/s, 0x03/0x1C = 125.
#pragma once

#include <common/can_types.h>

#include <chrono>

namespace orbalink {

// Length of one bit in nanoseconds for the timing pair.
std::chrono::nanoseconds BitTime(BYTE timing0, BYTE timing1);
// Bits a frame occupies on the bus, stuffing not counted, including the
// 3-bit intermission: standard 47 + 8n, extended 67 + 8n (remote frames
// carry no data bits).
unsigned FrameBits(const CANFrame& frame);

}  // namespace orbalink
