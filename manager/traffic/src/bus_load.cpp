// Bus load per channel over the last minute (see bus_load.h).
//
// A frame's bits on the wire: from the start of frame to the end of the CRC
// the sender inserts a stuff bit after every five equal bits (the stuff bit
// counts towards the next run); the CRC delimiter, acknowledge slot and
// delimiter, end of frame (7) and the intermission (3) add 13 bits.
#include <traffic/bus_load.h>

#include <orbalink/bit_timing.h>

#include <chrono>

namespace name_traffic {
namespace {

constexpr unsigned kUnstuffedTail = 1 + 1 + 1 + 7 + 3;
constexpr std::int64_t kUsPerSecond = 1'000'000;

// The bits from start of frame to the end of the CRC, and their stuffing.
class WireBits {
 public:
  void Put(unsigned long value, unsigned count, bool inCrc = true) {
    for (unsigned i = count; i-- > 0;) Bit(((value >> i) & 1u) != 0, inCrc);
  }
  void PutCrc() { Put(crc_, 15, false); }
  unsigned Count() const { return bits_; }

 private:
  void Bit(bool bit, bool inCrc) {
    if (inCrc) {
      const bool feedback = bit != (((crc_ >> 14) & 1u) != 0);
      crc_ = (crc_ << 1) & 0x7FFFu;
      if (feedback) crc_ ^= 0x4599u;
    }
    Send(bit);
  }
  void Send(bool bit) {
    ++bits_;
    run_ = bits_ > 1 && bit == last_ ? run_ + 1 : 1;
    last_ = bit;
    if (run_ == 5) Send(!bit);  // the stuff bit
  }

  unsigned crc_ = 0;
  unsigned bits_ = 0;
  unsigned run_ = 0;
  bool last_ = false;
};

std::int64_t SecondOf(std::int64_t us) {
  return us >= 0 ? us / kUsPerSecond : -((-us + kUsPerSecond - 1) / kUsPerSecond);
}

}  // namespace

unsigned FrameBitsOnWire(const orbalink::tap::Entry& frame) {
  WireBits wire;
  const unsigned length = frame.length > 8 ? 8u : frame.length;
  wire.Put(0, 1);  // start of frame
  if (frame.extended) {
    wire.Put(frame.id >> 18, 11);
    wire.Put(1, 1);  // substitute remote request
    wire.Put(1, 1);  // identifier extension
    wire.Put(frame.id & 0x3FFFFu, 18);
    wire.Put(frame.remote ? 1 : 0, 1);
    wire.Put(0, 2);  // reserved bits
  } else {
    wire.Put(frame.id & 0x7FFu, 11);
    wire.Put(frame.remote ? 1 : 0, 1);
    wire.Put(0, 2);  // identifier extension, reserved bit
  }
  wire.Put(length, 4);
  if (!frame.remote) {
    for (unsigned i = 0; i < length; ++i) wire.Put(frame.data[i], 8);
  }
  wire.PutCrc();
  return wire.Count() + kUnstuffedTail;
}

unsigned BitRateFromTiming(unsigned short timing) {
  const auto bit = orbalink::BitTime(static_cast<BYTE>(timing >> 8), static_cast<BYTE>(timing));
  return static_cast<unsigned>(std::chrono::nanoseconds(std::chrono::seconds(1)) / bit);
}

double BusLoad::Second::LoadPercent(unsigned bitRate) const {
  return bitRate == 0 ? 0.0 : 100.0 * static_cast<double>(bits) / bitRate;
}

void BusLoad::Add(const orbalink::tap::Entry* entries, std::size_t count) {
  const std::int64_t oldest = SecondOf(clock_.NowUs()) - kSeconds;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t second = SecondOf(entries[i].timeUs);
    if (second < oldest || second < 0) continue;
    Ring& ring = channels_[ChannelOf(entries[i])];
    if (ring.empty()) ring.resize(kSeconds + 1);
    Slot& slot = ring[static_cast<std::size_t>(second % (kSeconds + 1))];
    if (slot.second > second) continue;  // a later second holds the slot
    if (slot.second < second) slot = Slot{second, 0, 0};
    ++slot.frames;
    slot.bits += FrameBitsOnWire(entries[i]);
  }
}

std::vector<ChannelKey> BusLoad::Channels() const {
  std::vector<ChannelKey> keys;
  for (const auto& [key, ring] : channels_) keys.push_back(key);
  return keys;
}

std::vector<BusLoad::Second> BusLoad::History(ChannelKey channel) const {
  const std::int64_t now = SecondOf(clock_.NowUs());
  std::vector<Second> history;
  const auto found = channels_.find(channel);
  for (std::int64_t second = now - kSeconds; second < now; ++second) {
    Second entry{second * kUsPerSecond, 0, 0};
    if (found != channels_.end() && second >= 0) {
      const Slot& slot = found->second[static_cast<std::size_t>(second % (kSeconds + 1))];
      if (slot.second == second) {
        entry.frames = slot.frames;
        entry.bits = slot.bits;
      }
    }
    history.push_back(entry);
  }
  return history;
}

}  // namespace name_traffic
