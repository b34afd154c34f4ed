// Numbered frames for the CAN benchmarks: each frame carries its number in
// its first four data bytes, so the far end counts what arrived, what was
// lost and what came out of order.
#pragma once

#include <common/can_types.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

// A classic CAN bus at 1 Mbit/s: 111 bit times per standard 8-byte frame.
inline constexpr double kLimitFramesPerSecond = 1'000'000.0 / 111.0;

inline CANFrame Numbered(std::uint32_t n) {
  CANFrame frame{};
  frame.id = 0x100;
  frame.length = 8;
  for (int i = 0; i < 4; ++i) {
    frame.data[i] = static_cast<BYTE>(n >> (24 - 8 * i));
  }
  return frame;
}

inline std::uint32_t NumberOf(const CANFrame& frame) {
  return (std::uint32_t{frame.data[0]} << 24) | (frame.data[1] << 16) | (frame.data[2] << 8) |
         frame.data[3];
}

// Sends frames 0 .. count-1 through `transmit` (1 when taken), retrying
// refused ones.
template <typename Transmit>
void SendNumbered(int count, Transmit transmit) {
  for (int n = 0; n < count;) {
    const CANFrame frame = Numbered(static_cast<std::uint32_t>(n));
    if (transmit(frame) == 1) {
      ++n;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

struct Arrivals {
  int received = 0;
  int outOfOrder = 0;
  double seconds = 0;  // from the first frame to the last
};

// Takes numbered frames from `receive` (out, max, wait ms) until `count`
// came or 2 s passed without one (`firstWaitMs` for the first).
template <typename Receive>
Arrivals CountNumbered(int count, int firstWaitMs, Receive receive) {
  using Clock = std::chrono::steady_clock;
  Arrivals arrivals;
  Clock::time_point first, last;
  std::vector<CANFrame> batch(256);
  while (arrivals.received < count) {
    const LONG got = receive(batch.data(), 256, arrivals.received == 0 ? firstWaitMs : 2000);
    if (got <= 0) {
      break;
    }
    last = Clock::now();
    if (arrivals.received == 0) {
      first = last;
    }
    for (LONG i = 0; i < got; ++i) {
      const auto expected = static_cast<std::uint32_t>(arrivals.received++);
      arrivals.outOfOrder += NumberOf(batch[static_cast<std::size_t>(i)]) != expected;
    }
  }
  arrivals.seconds = std::chrono::duration<double>(last - first).count();
  return arrivals;
}

}  // namespace bench
