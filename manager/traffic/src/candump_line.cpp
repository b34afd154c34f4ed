// Lines of a candump log (see candump_line.h).
#include <traffic/candump_line.h>

#include <traffic/channel_key.h>

#include <algorithm>
#include <cstdio>

namespace name_traffic {
namespace {

// With at most 12 digits, seconds times 1'000'000 stays below 10^18, under the int64 limit of
// about 9.2*10^18, so the sum in ParseTime cannot overflow.
constexpr std::size_t kMaxSecondDigits = 12;  // microseconds still fit 64 bits
constexpr unsigned long kMaxStandardId = 0x7FF;
constexpr unsigned long kMaxExtendedId = 0x1FFFFFFF;

// Accepts either case of hex letter; -1 lets callers reject the character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes the next run of non-blank characters from text; when only blanks remain it empties text
// and returns an empty token, which callers treat as the end of the line.
std::string_view NextToken(std::string_view& text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  const auto end = std::min(text.find_first_of(" \t"), text.size());
  const std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

// "(seconds.fraction)" to microseconds (a fraction beyond 6 digits is cut).
bool ParseTime(std::string_view token, std::int64_t& us) {
  // Four characters is the shortest bracketed text that can hold a digit and a dot; the dot checks
  // below reject the rest, such as "(.5)" or "(3.)".
  if (token.size() < 4 || token.front() != '(' || token.back() != ')') return false;
  token = token.substr(1, token.size() - 2);
  const auto dot = token.find('.');
  // Rejects empty seconds, a missing dot, more than 12 second digits and an empty fraction; a sign
  // such as "-3.0" fails the digit check below.
  if (dot == 0 || dot == std::string_view::npos || dot > kMaxSecondDigits ||
      dot + 1 == token.size()) {
    return false;
  }
  std::int64_t seconds = 0;
  for (char c : token.substr(0, dot)) {
    if (!IsDigit(c)) return false;
    seconds = seconds * 10 + (c - '0');
  }
  std::int64_t fraction = 0;
  std::size_t digits = 0;
  for (char c : token.substr(dot + 1)) {
    if (!IsDigit(c)) return false;
    // Digits past the sixth are still checked but dropped, so the time is cut, not rounded:
    // "1.1234567" gives 1123456 us.
    if (digits++ < 6) fraction = fraction * 10 + (c - '0');
  }
  // Pads a short fraction to microseconds: ".5" becomes 500000.
  for (; digits < 6; ++digits) fraction *= 10;
  us = seconds * 1'000'000 + fraction;
  return true;
}

bool ParseId(std::string_view digits, CANFrame& frame) {
  // The digit count alone picks the kind: three digits make a standard id and eight an extended
  // one, so "00000000" is extended id 0.
  if (digits.size() != 3 && digits.size() != 8) return false;
  unsigned long id = 0;
  for (char c : digits) {
    const int value = HexValue(c);
    if (value < 0) return false;
    id = id << 4 | static_cast<unsigned long>(value);
  }
  frame.extended = digits.size() == 8 ? 1 : 0;
  // Turns away standard ids above 0x7FF, such as 800, and extended ids with any of the top three
  // bits set, such as 20000080.
  if (id > (frame.extended ? kMaxExtendedId : kMaxStandardId)) return false;
  frame.id = static_cast<ULONG>(id);
  return true;
}

// After '#': hex data, or 'R' and an optional length digit.
bool ParseData(std::string_view text, CANFrame& frame) {
  // With no digit after 'R' the length is left as the frame already holds it.
  if (!text.empty() && (text[0] == 'R' || text[0] == 'r')) {
    frame.remote = 1;
    if (text.size() == 1) return true;
    if (text.size() != 2 || text[1] < '0' || text[1] > '8') return false;
    frame.length = static_cast<BYTE>(text[1] - '0');
    return true;
  }
  // Data must be whole bytes, at most eight; an empty text is a data frame of length 0.
  if (text.size() % 2 != 0 || text.size() > 16) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    frame.data[i / 2] = static_cast<BYTE>(high << 4 | low);
  }
  frame.length = static_cast<BYTE>(text.size() / 2);
  return true;
}

bool ParseFrame(std::string_view token, CANFrame& frame) {
  // The id is everything before the first '#' and the data everything after, so "123##11" fails in
  // ParseData; a partly filled frame is discarded by the caller.
  const auto hash = token.find('#');
  return hash != std::string_view::npos && ParseId(token.substr(0, hash), frame) &&
         ParseData(token.substr(hash + 1), frame);
}

std::string Line(std::int64_t timeUs, const std::string& interface, const CANFrame& frame,
                 std::optional<orbalink::tap::Direction> direction) {
  // Negative times are written as zero because ParseTime accepts no sign.
  const std::int64_t us = std::max<std::int64_t>(timeUs, 0);
  char time[40];
  std::snprintf(time, sizeof time, "(%lld.%06lld) ", static_cast<long long>(us / 1'000'000),
                static_cast<long long>(us % 1'000'000));
  char id[16];
  std::snprintf(id, sizeof id, frame.extended ? "%08lX#" : "%03lX#",
                static_cast<unsigned long>(frame.id));
  std::string line = time + interface + " " + id;
  // The cap keeps reads inside data; a remote with length 0 writes a bare "R".
  const unsigned length = std::min<unsigned>(frame.length, 8);
  if (frame.remote) {
    line += 'R';
    if (length > 0) line += static_cast<char>('0' + length);
  } else {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < length; ++i) {
      line += kHex[frame.data[i] >> 4];
      line += kHex[frame.data[i] & 0xF];
    }
  }
  // A known direction becomes a trailing " R" or " T"; without one the line ends after the frame.
  if (direction) line += *direction == orbalink::tap::Direction::kReceive ? " R" : " T";
  return line;
}

}  // namespace

std::string FormatCandumpLine(const orbalink::tap::Entry& entry) {
  // Copies the entry into a zeroed CANFrame so both overloads share Line; the interface name comes
  // from the entry's channel.
  CANFrame frame{};
  frame.id = entry.id;
  frame.extended = entry.extended;
  frame.remote = entry.remote;
  frame.length = entry.length;
  std::copy_n(entry.data, sizeof frame.data, frame.data);
  return Line(entry.timeUs, InterfaceName(ChannelOf(entry)), frame, entry.direction);
}

std::string FormatCandumpLine(const CandumpFrame& frame) {
  return Line(frame.timeUs, frame.interface, frame.frame, frame.direction);
}

std::optional<CandumpFrame> ParseCandumpLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  CandumpFrame parsed;
  const std::string_view time = NextToken(line);
  const std::string_view interface = NextToken(line);
  const std::string_view frame = NextToken(line);
  const std::string_view flag = NextToken(line);
  // A fifth token, a missing interface, or a time or frame that does not parse rejects the whole
  // line; a missing time token fails ParseTime's size check.
  if (!NextToken(line).empty() || interface.empty() || !ParseTime(time, parsed.timeUs) ||
      !ParseFrame(frame, parsed.frame)) {
    return std::nullopt;
  }
  if (flag == "R") {
    parsed.direction = orbalink::tap::Direction::kReceive;
  } else if (flag == "T") {
    parsed.direction = orbalink::tap::Direction::kTransmit;
  } else if (!flag.empty()) {
    return std::nullopt;
  }
  parsed.interface = std::string(interface);
  return parsed;
}

}  // namespace name_traffic
