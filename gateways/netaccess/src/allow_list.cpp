// Address ranges of an allow-list, and the loopback test of a listening address.
#include <algorithm>
#include <charconv>

#include "endpoint.h"
#include "netaccess/client_access.h"

namespace netaccess {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "address" or "address/bits" (bits of the IPv4 or IPv6 address as written).
std::optional<AddressRange> ParseRange(std::string_view text) {
  // With no slash, find gives npos and substr takes the whole text, so a bare address keeps the
  // default prefix 128 and matches that one address.
  const size_t slash = text.find('/');
  const std::optional<Address> address = ParseAddress(std::string(text.substr(0, slash)));
  if (!address) {
    return std::nullopt;
  }
  AddressRange range;
  range.address = *address;
  const int mapped_bits = IsMapped(*address) ? 96 : 0;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    int bits = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        bits < 0 || bits + mapped_bits > 128) {
      return std::nullopt;
    }
    range.prefix = bits + mapped_bits;
  }
  return range;
}

}  // namespace

bool AddressRange::Contains(const Address& client) const {
  // Compares the first `prefix` bits, most significant bit of each byte first; prefix 0 matches
  // every client, and prefix 120 ignores only the last byte.
  for (int bit = 0; bit < prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address[bit / 8] & mask) != (client[bit / 8] & mask)) {
      return false;
    }
  }
  return true;
}

std::optional<std::vector<AddressRange>> ParseAllowList(std::string_view text) {
  std::vector<AddressRange> ranges;
  // Blank or whitespace-only text is an empty list, which ReadAllowList turns into everyone.
  if (Trimmed(text).empty()) {
    return ranges;
  }
  for (;;) {
    const size_t comma = text.find(',');
    const std::optional<AddressRange> range = ParseRange(Trimmed(text.substr(0, comma)));
    if (!range) {
      return std::nullopt;
    }
    ranges.push_back(*range);
    if (comma == std::string_view::npos) {
      return ranges;
    }
    text.remove_prefix(comma + 1);
  }
}

bool AllowList::Allows(const Address& client) const {
  return everyone || std::any_of(ranges.begin(), ranges.end(),
                                 [&](const AddressRange& range) { return range.Contains(client); });
}

AllowList ReadAllowList(std::string_view text, bool* valid) {
  AllowList list;
  list.text = std::string(Trimmed(text));
  const std::optional<std::vector<AddressRange>> ranges = ParseAllowList(text);
  *valid = ranges.has_value();
  // Only a list that parsed empty admits everyone; a failed parse leaves `everyone` false and
  // `ranges` empty, admitting no one.
  list.everyone = ranges && ranges->empty();
  if (ranges) {
    list.ranges = *ranges;
  }
  return list;
}

bool IsLoopbackAddress(const std::string& address) {
  const std::optional<Address> parsed = ParseAddress(address);
  return parsed && IsLoopback(*parsed);
}

}  // namespace netaccess
