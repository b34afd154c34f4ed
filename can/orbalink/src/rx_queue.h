// Bounded receive queue of one open channel. Each frame carries the time at
// which it has fully arrived (its end on the bus); it is visible to readers
// from then on. When full, the oldest frame is dropped and counted. The
// queue's storage is kept as it empties, so a busy channel allocates
// nothing per frame.
#pragma once

#include <orbalink/clock.h>

#include "bounded_ring.h"

#include <common/can_types.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace orbalink {

class RxQueue {
 public:
  static constexpr std::size_t kCapacity = 8192;

  // Any thread (a transmitting node, under its bus lock).
  void Push(const CANFrame& frame, Clock::time_point arrival);
  // Frames that have arrived by now.
  LONG Count();
  // Takes up to max arrived frames, waiting up to waitMs of real time for
  // the first. Returns 0 at once when closed.
  LONG Take(CANFrame* out, ULONG max, INT waitMs);
  // Takes up to max frames whether they have arrived or not, with their
  // arrival times, waiting (without limit) until there is one. Returns 0
  // once closed.
  LONG TakeEarly(CANFrame* out, Clock::time_point* arrivals, ULONG max);
  // Wakes waiting readers; later Takes return 0.
  void Close();
  unsigned long long Dropped();
  // Counts frames dropped before they reached this queue.
  void AddDropped(unsigned long long count);

 private:
  std::size_t ArrivedLocked(Clock::time_point now) const;

  std::mutex lock_;
  std::condition_variable arrived_;
  BoundedRing<std::pair<CANFrame, Clock::time_point>> frames_{kCapacity};  // arrival order
  unsigned long long dropped_ = 0;
  bool closed_ = false;
  // Readers waiting for any frame, and readers waiting for frames already
  // queued to arrive, the earliest of them at wakeAt_.
  int anyWaiters_ = 0;
  int timedWaiters_ = 0;
  Clock::time_point wakeAt_ = Clock::time_point::max();
};

}  // namespace orbalink
