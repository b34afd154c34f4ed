// Send cycles of a route manager.
#include "send_cycle.h"

#include <algorithm>

bool CSendCycle::Advance(Clock::time_point now) {
  if (started && now < End()) {
    return false;
  }
  started = true;
  start = now;
  used = 0;
  std::fill(taken.begin(), taken.end(), 0);
  return true;
}

void CSendCycle::Take(std::size_t port, int n) {
  taken[port] += n;
  used += n;
}
