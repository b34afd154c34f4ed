// Which frames a view or a recording takes: each set condition must hold.
#pragma once

#include <traffic/channel_key.h>

#include <orbalink/frame_tap.h>

#include <optional>

namespace name_traffic {

struct FrameFilter {
  std::optional<unsigned short> port;  // the entry's COM number
  std::optional<ChannelKey> channel;
  unsigned long idLow = 0;             // identifier range, both ends included
  unsigned long idHigh = 0x1FFFFFFF;
  std::optional<orbalink::tap::Direction> direction;

  bool Matches(const orbalink::tap::Entry& entry) const;
  // True when every entry matches (no condition set).
  bool TakesAll() const;
};

}  // namespace name_traffic
