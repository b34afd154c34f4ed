// The time source of Orbalink's pacing: the monotonic clock, or a manual
// clock that a test sets so that bit times can be checked exactly.
#pragma once

#include <chrono>
#include <functional>

namespace orbalink {

using Clock = std::chrono::steady_clock;

Clock::time_point Now();
// Replaces the time source (null restores the monotonic clock). Set before
// any channel is opened; not safe to change while channels are in use.
void SetClockForTesting(std::function<Clock::time_point()> now);

}  // namespace orbalink
