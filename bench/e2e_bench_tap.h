// The frame tap watched as the manager's trace watches it, for figures with
// the tap on: while LORVIK_BENCH_TAP is set in the bridge's process, a
// reader drains the tap every 10 ms (the manager's poll) and, at its end,
// says on stderr how many entries it took and how many it missed.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace e2e_bench {

inline constexpr char kTapVariable[] = "LORVIK_BENCH_TAP";

class TapDrain {
 public:
  // A drain when the variable is set, else null (the tap stays off).
  static std::unique_ptr<TapDrain> StartIfAsked();
  ~TapDrain();
  TapDrain(const TapDrain&) = delete;
  TapDrain& operator=(const TapDrain&) = delete;

 private:
  TapDrain();
  void Run();

  std::atomic<bool> stop{false};
  unsigned long long taken = 0;
  unsigned long long missed = 0;
  std::thread thread;
};

}  // namespace e2e_bench
