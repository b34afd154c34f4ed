// Which frames a view or a recording takes (see frame_filter.h).
#include <traffic/frame_filter.h>

namespace name_traffic {

bool FrameFilter::Matches(const orbalink::tap::Entry& entry) const {
  return (!port || entry.port == *port) && (!channel || ChannelOf(entry) == *channel) &&
         entry.id >= idLow && entry.id <= idHigh && (!direction || entry.direction == *direction);
}

bool FrameFilter::TakesAll() const {
  return !port && !channel && idLow == 0 && idHigh >= 0x1FFFFFFF && !direction;
}

}  // namespace name_traffic
