// Time source of Orbalink's pacing (monotonic clock unless a test sets one).
#include <orbalink/clock.h>

#include <utility>

namespace orbalink {
namespace {
std::function<Clock::time_point()>& Source() {
  static std::function<Clock::time_point()> source;
  return source;
}
}  // namespace

Clock::time_point Now() {
  const auto& source = Source();
  return source ? source() : Clock::now();
}

void SetClockForTesting(std::function<Clock::time_point()> now) { Source() = std::move(now); }

}  // namespace orbalink
