// Channels and their interface names in candump logs (see channel_key.h).
#include <traffic/channel_key.h>

#include <charconv>

namespace name_traffic {
namespace {

// A decimal number 0..255 at the front of text, which it leaves.
bool TakeByte(std::string_view& text, unsigned char& value) {
  // from_chars stops at the first non-digit and reports overflow as an error; a leading zero such
  // as "01" is refused so each byte has one spelling, while a lone "0" passes.
  unsigned number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || number > 255 || end == text.data() ||
      (text[0] == '0' && end - text.data() > 1)) {
    return false;
  }
  value = static_cast<unsigned char>(number);
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

ChannelKey ChannelOf(const orbalink::tap::Entry& entry) {
  return {entry.devType, entry.devIndex, entry.canIndex};
}

std::string InterfaceName(ChannelKey channel) {
  // The decimal form ParseInterfaceName reads back: {0x41, 7, 3} gives "lv65_7_3".
  return "lv" + std::to_string(channel.devType) + "_" + std::to_string(channel.devIndex) + "_" +
         std::to_string(channel.canIndex);
}

std::optional<ChannelKey> ParseInterfaceName(std::string_view name) {
  ChannelKey channel;
  // A name without the "lv" prefix, or with anything left after the third number, is not one of
  // ours and yields nullopt.
  if (name.substr(0, 2) != "lv") return std::nullopt;
  name.remove_prefix(2);
  if (TakeByte(name, channel.devType) && TakeChar(name, '_') && TakeByte(name, channel.devIndex) &&
      TakeChar(name, '_') && TakeByte(name, channel.canIndex) && name.empty()) {
    return channel;
  }
  return std::nullopt;
}

}  // namespace name_traffic
