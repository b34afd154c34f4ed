// Device type 0x40, SocketCAN interface: four channels, each a raw CAN
// socket on a Linux CAN network interface. A channel's interface arrives
// through SetReference (kind 0: its name); without one, card c channel n
// uses the n-th interface listed for card c in the machine's
// interfaces.ini (default can<n>).
#include "builtin_backends.h"

#include "interface_settings.h"
#include "socketcan_channel.h"

#include <net/if.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace orbalink {
namespace {

// Valid channel indexes are 0..3; anything else yields false or -1.
constexpr DWORD kChannels = 4;

// Slots hold a channel's interface name and bit rate until Start creates the channel from them.
class SocketCanDevice final : public Backend {
 public:
  // Only the device index is kept, for interface lookup and report labels.
  bool Open(DWORD devIndex, DWORD) override {
    devIndex_ = devIndex;
    return true;
  }

  // Channels are moved out under the lock and closed outside it. The slots end up empty, so a
  // later Start builds a fresh channel.
  void Close() override {
    std::array<std::shared_ptr<SocketCanChannel>, kChannels> channels;
    {
      std::lock_guard guard(lock_);
      for (DWORD i = 0; i < kChannels; ++i) {
        channels[i] = std::move(slots_[i].channel);
      }
    }
    for (const auto& channel : channels) {
      if (channel) {
        channel->Close();
      }
    }
  }

  // Rejects a name that is not an interface name after reporting it, so the slot keeps its earlier
  // name or the interfaces.ini fallback.
  bool SetReference(DWORD canIndex, DWORD kind, PVOID data) override {
    if (canIndex >= kChannels || kind != 0 || data == nullptr) {
      return false;
    }
    const char* text = static_cast<const char*>(data);
    // strnlen stops at IFNAMSIZ bytes even when the text has no terminator.
    const std::string name(text, strnlen(text, IFNAMSIZ));
    if (!IsInterfaceName(name)) {
      std::printf("Orbalink: SocketCAN 64-%u channel %u: \"%s\" is not a network interface "
                  "name; the channel uses interfaces.ini\n",
                  static_cast<unsigned>(devIndex_), static_cast<unsigned>(canIndex), name.c_str());
      std::fflush(stdout);
      return false;
    }
    std::lock_guard guard(lock_);
    slots_[canIndex].name = name;
    return true;
  }

  // Stores the bit rate derived from the timing bytes; Start uses it for the mismatch check, and a
  // channel already started is untouched.
  bool Init(DWORD canIndex, const CANInitConfig& config) override {
    if (canIndex >= kChannels) {
      return false;
    }
    std::lock_guard guard(lock_);
    slots_[canIndex].bitrate = TimingBitrate(config.Timing0, config.Timing1);
    return true;
  }

  // A second Start returns the existing channel's IsOpen without reopening it. The channel's own
  // Start runs outside lock_.
  bool Start(DWORD canIndex) override {
    if (canIndex >= kChannels) {
      return false;
    }
    std::shared_ptr<SocketCanChannel> channel;
    std::uint32_t bitrate = 0;
    {
      std::lock_guard guard(lock_);
      Slot& slot = slots_[canIndex];
      if (slot.channel) {
        return slot.channel->IsOpen();
      }
      const std::string name =
          slot.name.empty() ? SocketCanInterface(devIndex_, canIndex) : slot.name;
      slot.channel = std::make_shared<SocketCanChannel>(
          name, "SocketCAN 64-" + std::to_string(devIndex_) + " channel " +
                    std::to_string(canIndex));
      channel = slot.channel;
      bitrate = slot.bitrate;
    }
    return channel->Start(bitrate);
  }

  // Returns -1 for a bad index and 0 for a channel not yet started.
  LONG Transmit(DWORD canIndex, const CANFrame* frames, ULONG count) override {
    if (canIndex >= kChannels) {
      return -1;
    }
    auto channel = Channel(canIndex);
    return channel ? channel->Transmit(frames, count) : 0;
  }

  LONG ReceiveNum(DWORD canIndex) override {
    if (canIndex >= kChannels) {
      return -1;
    }
    auto channel = Channel(canIndex);
    return channel ? channel->ReceiveNum() : 0;
  }

  LONG Receive(DWORD canIndex, CANFrame* frames, ULONG max, INT waitMs) override {
    if (canIndex >= kChannels) {
      return -1;
    }
    auto channel = Channel(canIndex);
    return channel ? channel->Receive(frames, max, waitMs) : 0;
  }

 private:
  struct Slot {
    std::string name;              // from SetReference; empty: the machine's settings
    std::uint32_t bitrate = 0;     // from Init
    std::shared_ptr<SocketCanChannel> channel;  // set once started
  };

  // Returns a copy of the shared_ptr, so a concurrent Close cannot destroy the channel while a
  // caller uses it.
  std::shared_ptr<SocketCanChannel> Channel(DWORD canIndex) {
    std::lock_guard guard(lock_);
    return slots_[canIndex].channel;
  }

  std::mutex lock_;  // guards everything below
  DWORD devIndex_ = 0;
  std::array<Slot, kChannels> slots_;
};

}  // namespace

std::unique_ptr<Backend> MakeSocketCanDevice() { return std::make_unique<SocketCanDevice>(); }

}  // namespace orbalink
