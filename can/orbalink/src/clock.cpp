// Time source of Orbalink's pacing (monotonic clock unless a test sets one).
#include <orbalink/clock.h>

#include <utility>

namespace orbalink {
namespace {
// Never destroyed: send threads pace with it until the service stops at unload.
std::function<Clock::time_point()>& Source() {
  static auto* source = new std::function<Clock::time_point()>;
  return *source;
}
}  // namespace

Clock::time_point Now() {
  const auto& source = Source();
  return source ? source() : Clock::now();
}

void SetClockForTesting(std::function<Clock::time_point()> now) { Source() = std::move(now); }

}  // namespace orbalink
