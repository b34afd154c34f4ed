// Send cycles of a route manager.
#include "send_cycle.h"

#include <algorithm>

// Before End() nothing changes; after it the cycle restarts at now, with `carried` frames already
// counted against Room() and every port's count reset.
bool CSendCycle::Advance(Clock::time_point now, int carried) {
  if (started && now < End()) {
    return false;
  }
  started = true;
  start = now;
  used = carried;
  std::fill(taken.begin(), taken.end(), 0);
  return true;
}

void CSendCycle::Take(std::size_t port, int n) {
  taken[port] += n;
  used += n;
}
