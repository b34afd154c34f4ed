// A CAN channel of the process (device type, device index, CAN channel), and
// its interface name in candump logs: "lv<type>_<index>_<channel>" with the
// numbers in decimal, e.g. "lv1_0_0" for the virtual CAN bus, card 0,
// channel 0, "lv64_0_1" for SocketCAN (0x40), card 0, channel 1.
#pragma once

#include <orbalink/frame_tap.h>

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace name_traffic {

struct ChannelKey {
  unsigned char devType = 0;
  unsigned char devIndex = 0;
  unsigned char canIndex = 0;
  auto operator<=>(const ChannelKey&) const = default;
};

ChannelKey ChannelOf(const orbalink::tap::Entry& entry);
std::string InterfaceName(ChannelKey channel);
// The channel an interface name of ours names; nullopt for any other name.
std::optional<ChannelKey> ParseInterfaceName(std::string_view name);

}  // namespace name_traffic
