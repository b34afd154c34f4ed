// Load of each channel's bus over the last minute: frames per second and the
// bits they occupied on the wire, per whole second of the tap's time, and
// the load in percent of the channel's bit rate.
#pragma once

#include <traffic/channel_key.h>
#include <traffic/clock.h>

#include <orbalink/frame_tap.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace name_traffic {

// Bits the frame occupies on the wire: start of frame to end of frame with
// the stuff bits its identifier, control field, data and CRC need (worked
// out from the frame's own bits), plus the 3-bit intermission.
unsigned FrameBitsOnWire(const orbalink::tap::Entry& frame);

// Bit rate of a channel's bit timing pair (timing 0 in bits 8..15, timing 1
// in bits 0..7, as the configuration's CANBaud), e.g. 0x001C = 500000.
unsigned BitRateFromTiming(unsigned short timing);

class BusLoad {
 public:
  static constexpr int kSeconds = 60;

  struct Second {
    std::int64_t startUs = 0;  // start of the second, on the clock
    unsigned frames = 0;
    unsigned long long bits = 0;
    double LoadPercent(unsigned bitRate) const;
  };

  explicit BusLoad(const Clock& clock) : clock_(clock) {}

  // Counts each entry in the second of its time (both directions: a frame
  // sent and a frame received each used the bus). Entries older than the
  // last minute are ignored.
  void Add(const orbalink::tap::Entry* entries, std::size_t count);
  void Clear() { channels_.clear(); }

  // The channels seen, in order.
  std::vector<ChannelKey> Channels() const;
  // The kSeconds whole seconds before the clock's current second, oldest
  // first; seconds without frames are zero.
  std::vector<Second> History(ChannelKey channel) const;

 private:
  struct Slot {
    std::int64_t second = -1;  // whole seconds since the epoch, -1: unused
    unsigned frames = 0;
    unsigned long long bits = 0;
  };
  using Ring = std::vector<Slot>;  // kSeconds + 1 slots by second modulo

  const Clock& clock_;
  std::map<ChannelKey, Ring> channels_;
};

}  // namespace name_traffic
