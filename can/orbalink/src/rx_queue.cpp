// Bounded receive queue of one open channel (see rx_queue.h).
#include "rx_queue.h"

#include <sys/prctl.h>

#include <algorithm>
#include <ranges>

namespace orbalink {
namespace {

// A reader waiting for a frame's arrival wakes at that time: the kernel's
// default timer slack (50 us) would make every frame of a paced bus reach
// it late by about that much. Set once per reading thread.
void WakeOnTime() {
  thread_local bool set = false;
  if (!set) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    set = true;
  }
}

}  // namespace

// A reader already asleep until an earlier frame arrives is not woken: it
// wakes then and takes this frame too if it has arrived, so a busy paced
// bus costs its reader one wake-up a frame, not two.
void RxQueue::Push(const CANFrame& frame, Clock::time_point arrival) {
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    if (frames_.full()) {
      frames_.pop_front();
      ++dropped_;
    }
    frames_.push_back({frame, arrival});
    wake = anyWaiters_ > 0 || (timedWaiters_ > 0 && arrival < wakeAt_);
  }
  if (wake) {
    arrived_.notify_all();
  }
}

std::size_t RxQueue::ArrivedLocked(Clock::time_point now) const {
  // Arrival times never decrease along the queue.
  const auto indices = std::views::iota(std::size_t{0}, frames_.size());
  const auto end = std::ranges::partition_point(
      indices, [&](std::size_t i) { return frames_[i].second <= now; });
  return static_cast<std::size_t>(end - indices.begin());
}

LONG RxQueue::Count() {
  std::lock_guard guard(lock_);
  return static_cast<LONG>(ArrivedLocked(Now()));
}

LONG RxQueue::Take(CANFrame* out, ULONG max, INT waitMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  std::unique_lock guard(lock_);
  for (;;) {
    if (closed_) {
      return 0;
    }
    const auto now = Now();
    const std::size_t ready = std::min<std::size_t>(ArrivedLocked(now), max);
    if (ready > 0) {
      for (std::size_t i = 0; i < ready; ++i) {
        out[i] = frames_.front().first;
        frames_.pop_front();
      }
      return static_cast<LONG>(ready);
    }
    if (max == 0 || std::chrono::steady_clock::now() >= deadline) {
      return 0;
    }
    auto wake = deadline;
    if (frames_.empty()) {
      ++anyWaiters_;
      arrived_.wait_until(guard, wake);
      --anyWaiters_;
      continue;
    }
    WakeOnTime();
    const Clock::time_point arrival = frames_.front().second;
    wake = std::min(wake, std::chrono::steady_clock::now() + (arrival - now));
    ++timedWaiters_;
    wakeAt_ = std::min(wakeAt_, arrival);
    arrived_.wait_until(guard, wake);
    if (--timedWaiters_ == 0) {
      wakeAt_ = Clock::time_point::max();
    }
  }
}

LONG RxQueue::TakeEarly(CANFrame* out, Clock::time_point* arrivals, ULONG max) {
  std::unique_lock guard(lock_);
  ++anyWaiters_;
  arrived_.wait(guard, [this] { return closed_ || !frames_.empty(); });
  --anyWaiters_;
  if (closed_) {
    return 0;
  }
  const std::size_t count = std::min<std::size_t>(frames_.size(), max);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = frames_.front().first;
    arrivals[i] = frames_.front().second;
    frames_.pop_front();
  }
  return static_cast<LONG>(count);
}

void RxQueue::Close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  arrived_.notify_all();
}

unsigned long long RxQueue::Dropped() {
  std::lock_guard guard(lock_);
  return dropped_;
}

void RxQueue::AddDropped(unsigned long long count) {
  std::lock_guard guard(lock_);
  dropped_ += count;
}

}  // namespace orbalink
