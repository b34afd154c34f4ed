// The system clock of the traffic models: the frame tap's time.
#include <traffic/clock.h>

#include <orbalink/frame_tap.h>

namespace name_traffic {
namespace {

class TapClock final : public Clock {
 public:
  std::int64_t NowUs() const override { return orbalink::tap::NowUs(); }
};

}  // namespace

const Clock& SystemClock() {
  static const TapClock clock;
  return clock;
}

}  // namespace name_traffic
