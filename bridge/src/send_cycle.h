// CSendCycle: the pace of a channel's send thread. Time runs in cycles of
// the send interval; one cycle hands the library at most CANSendCount
// frames, at most VComSendCount of them from any one port. Within a cycle
// the thread sends whenever a port gets frames and the cycle has room, so a
// frame on a quiet channel leaves at once instead of at the next cycle. A
// cycle starts when the thread looks for frames after the last one ended;
// cycles never overlap, so the pace is never faster than configured. Time
// is passed in, so tests drive it by hand.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

class CSendCycle {
 public:
  using Clock = std::chrono::steady_clock;

  CSendCycle(Clock::duration interval, int limit, int perPort, std::size_t ports)
      : interval(interval), limit(limit), perPort(perPort), taken(ports, 0) {}

  // Starts a new cycle at `now` when none runs or the current one is over;
  // `carried` frames, refused by the library last cycle, count in the new
  // one. Whether a new cycle started.
  bool Advance(Clock::time_point now, int carried);

  // Frames the cycle may still carry, in all and from port `port`.
  int Room() const { return limit - used; }
  int PortRoom(std::size_t port) const { return perPort - taken[port]; }
  void Take(std::size_t port, int n);

  // Whether the cycle carries any frame so far.
  bool Carries() const { return used > 0; }
  Clock::time_point End() const { return start + interval; }

 private:
  const Clock::duration interval;
  const int limit;
  const int perPort;
  bool started = false;
  Clock::time_point start{};
  int used = 0;
  std::vector<int> taken;  // per port, this cycle
};
