// The tick count: a monotonic clock divided into ticks of the time
// increment, or a manual clock that only tests move.
#include <atomic>
#include <chrono>

#include "substrate/ke_calls.h"
#include "substrate/substrate_testing.h"

namespace {

// Default tick length of the platform: 15.625 ms in 100 ns units.
constexpr ULONG kDefaultTimeIncrement = 156250;

struct ClockState {
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::atomic<bool> manual{false};
  std::atomic<ULONG> time_increment{kDefaultTimeIncrement};
  std::atomic<ULONGLONG> manual_ticks{0};
};

ClockState& Clock() {
  static auto* state = new ClockState;
  return *state;
}

}  // namespace

extern "C" void KeQueryTickCount(PLARGE_INTEGER tick_count) {
  ClockState& clock = Clock();
  if (clock.manual.load()) {
    tick_count->QuadPart = static_cast<LONGLONG>(clock.manual_ticks.load());
    return;
  }
  const auto elapsed = std::chrono::steady_clock::now() - clock.start;
  const auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
  tick_count->QuadPart = units / clock.time_increment.load();
}

extern "C" ULONG KeQueryTimeIncrement() { return Clock().time_increment.load(); }

namespace substrate_testing {

void UseManualClock(ULONG time_increment) {
  ClockState& clock = Clock();
  clock.time_increment.store(time_increment == 0 ? kDefaultTimeIncrement : time_increment);
  clock.manual.store(true);
}

void AdvanceTicks(ULONGLONG ticks) { Clock().manual_ticks.fetch_add(ticks); }

}  // namespace substrate_testing
