// The time the traffic models work with, in microseconds since 1970-01-01
// UTC (the frame tap's time): the system clock, or a manual clock that only
// a test moves.
#pragma once

#include <atomic>
#include <cstdint>

namespace name_traffic {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowUs() const = 0;
};

// The system clock (the tap's time source).
const Clock& SystemClock();

class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t startUs = 0) : nowUs_(startUs) {}
  std::int64_t NowUs() const override { return nowUs_.load(); }
  void Set(std::int64_t us) { nowUs_.store(us); }
  void Advance(std::int64_t us) { nowUs_.fetch_add(us); }

 private:
  std::atomic<std::int64_t> nowUs_;
};

}  // namespace name_traffic
