// Bus time of a CAN frame from the timing pair (see bit_timing.h).
#include <orbalink/bit_timing.h>

namespace orbalink {

std::chrono::nanoseconds BitTime(BYTE timing0, BYTE timing1) {
  const unsigned prescaler = (timing0 & 0x3Fu) + 1;
  const unsigned segment1 = (timing1 & 0x0Fu) + 1;
  const unsigned segment2 = ((timing1 >> 4) & 0x07u) + 1;
  const unsigned quanta = 1 + segment1 + segment2;
  // One quantum is 2 * prescaler cycles of 16 MHz = 125 ns * prescaler.
  return std::chrono::nanoseconds(125LL * prescaler * quanta);
}

unsigned FrameBits(const CANFrame& frame) {
  const unsigned dataBits = frame.remote ? 0u : 8u * frame.length;
  return (frame.extended ? 67u : 47u) + dataBits;
}

}  // namespace orbalink
