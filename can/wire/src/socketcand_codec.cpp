// Encoder and decoder of socketcand messages (wire format in socketcand/codec.h).
#include <wire/socketcand_codec.h>

#include <charconv>
#include <vector>

namespace socketcand {
namespace {

constexpr std::size_t kMaxTokens = 16;
constexpr ULONG kExtendedFlag = 0x80000000u;
constexpr ULONG kStandardLimit = 0x7FFu;
constexpr ULONG kExtendedLimit = 0x1FFFFFFFu;

using Tokens = std::vector<std::string_view>;

// The fields between the brackets; false when there are more than kMaxTokens.
bool Split(std::string_view body, Tokens& tokens) {
  // Runs of spaces are skipped, so "1  2" gives two tokens and leading or trailing spaces add
  // none.
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t start = body.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(body.find(' ', start), body.size());
    // The check runs only when another token is found, so exactly kMaxTokens tokens still succeed.
    if (tokens.size() == kMaxTokens) {
      return false;
    }
    tokens.push_back(body.substr(start, end - start));
    pos = end;
  }
  return true;
}

template <typename T>
bool Number(std::string_view token, int base, std::size_t maxDigits, T& value) {
  // The digit limit bounds the token before conversion. The whole token must convert, so "1x"
  // fails, and a sign fails for the unsigned targets used here.
  if (token.empty() || token.size() > maxDigits) {
    return false;
  }
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, value, base);
  return result.ec == std::errc() && result.ptr == end;
}

bool Id(std::string_view token, CANFrame& frame) {
  ULONG value = 0;
  if (!Number(token, 16, 8, value)) {
    return false;
  }
  // An 8-digit id has bit 31 cleared. This is how "80000123" reads as extended id 0x123.
  if (token.size() == 8) {
    value &= ~kExtendedFlag;
  }
  // A frame is extended if its id has 8 digits or its value exceeds 11 bits. "00000123" is
  // therefore extended, while "123" is standard.
  frame.extended = token.size() == 8 || value > kStandardLimit;
  frame.id = value;
  return value <= kExtendedLimit;
}

bool Byte(std::string_view token, BYTE& value) { return Number(token, 16, 2, value); }

// Data written together ("11223344") or spaced ("11 22 33 44").
bool FrameData(const std::string_view* tokens, std::size_t count, CANFrame& frame) {
  // A single token longer than two characters is read as packed bytes. Any other count, including
  // zero or one short token, is read as spaced bytes.
  if (count == 1 && tokens[0].size() > 2) {
    const std::string_view hex = tokens[0];
    // A packed token must have an even length of at most 16 digits. For example, "11223344" gives
    // four bytes.
    if (hex.size() % 2 != 0 || hex.size() > 16) {
      return false;
    }
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
      if (!Byte(hex.substr(2 * i, 2), frame.data[i])) {
        return false;
      }
    }
    frame.length = static_cast<BYTE>(hex.size() / 2);
    return true;
  }
  if (count > 8) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!Byte(tokens[i], frame.data[i])) {
      return false;
    }
  }
  frame.length = static_cast<BYTE>(count);
  return true;
}

bool Time(std::string_view token, Timestamp& time) {
  // Without a dot, the whole token is the seconds and the fraction reads as "0".
  const std::size_t dot = token.find('.');
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view("0") : token.substr(dot + 1);
  if (!Number(token.substr(0, dot), 10, 19, time.sec) || fraction.size() > 6 ||
      !Number(fraction, 10, 6, time.usec)) {
    return false;
  }
  // Scales the fraction to microseconds. "1.5" gives 5, then 500000, while "23.004242" already has
  // six digits and stays 4242.
  for (std::size_t digits = fraction.size(); digits < 6; ++digits) {
    time.usec *= 10;
  }
  return true;
}

bool Interval(std::string_view sec, std::string_view usec, Timestamp& time) {
  // Unlike Time, the seconds and microseconds come as two decimal tokens, and the microseconds
  // must be at most 999999.
  return Number(sec, 10, 19, time.sec) && Number(usec, 10, 6, time.usec) && time.usec <= 999999;
}

// "< send ID DLC b0 .. bN >": the byte count must equal the DLC.
bool Send(const Tokens& t, Message& m) {
  BYTE dlc = 0;
  // The DLC is parsed as decimal, up to two digits. The size check makes the byte count equal the
  // DLC exactly.
  if (t.size() < 3 || !Id(t[1], m.frame) || !Number(t[2], 10, 2, dlc) || dlc > 8 ||
      t.size() - 3 != dlc) {
    return false;
  }
  for (std::size_t i = 0; i < dlc; ++i) {
    if (!Byte(t[3 + i], m.frame.data[i])) {
      return false;
    }
  }
  m.frame.length = dlc;
  return true;
}

// "< frame ID SEC.USEC data >"
bool Frame(const Tokens& t, Message& m) {
  // Bytes start at the fourth token. A frame with no bytes gives a count of zero and length 0.
  return t.size() >= 3 && Id(t[1], m.frame) && Time(t[2], m.time) &&
         FrameData(t.data() + 3, t.size() - 3, m.frame);
}

// "< filter SEC USEC ID DLC mask bytes >"
bool Filter(const Tokens& t, Message& m) {
  BYTE dlc = 0;
  // The DLC bytes go into m.mask, and only their count is stored in the frame.
  if (t.size() < 5 || !Interval(t[1], t[2], m.time) || !Id(t[3], m.frame) ||
      !Number(t[4], 10, 2, dlc) || dlc > 8 || t.size() - 5 != dlc) {
    return false;
  }
  for (std::size_t i = 0; i < dlc; ++i) {
    if (!Byte(t[5 + i], m.mask[i])) {
      return false;
    }
  }
  m.frame.length = dlc;
  return true;
}

bool Stat(const Tokens& t, Message& m) {
  return t.size() == 5 && Number(t[1], 10, 20, m.stats.rxBytes) &&
         Number(t[2], 10, 20, m.stats.rxPackets) && Number(t[3], 10, 20, m.stats.txBytes) &&
         Number(t[4], 10, 20, m.stats.txPackets);
}

// "< BUS B bitrate sample_point tq prop_seg phase_seg1 phase_seg2 sjw brp >"
bool BitTiming(const Tokens& t, Message& m) {
  // All ten fields must be decimal numbers, but only the bitrate is kept.
  if (t.size() != 10 || !Number(t[2], 10, 10, m.bitrate)) {
    return false;
  }
  for (std::size_t i = 3; i < t.size(); ++i) {
    std::uint32_t ignored = 0;
    if (!Number(t[i], 10, 10, ignored)) {
      return false;
    }
  }
  // bus is set even when the name check fails and the verb becomes kMalformed.
  m.bus = t[0];
  return IsBusName(t[0]);
}

// A verb that is the whole message.
struct Bare {
  std::string_view word;
  Verb verb;
};
// Words that must stand alone. "rawmode now" matches the word but has extra tokens, so it decodes
// as kMalformed.
constexpr Bare kBare[] = {{"hi", Verb::kHi},           {"ok", Verb::kOk},
                          {"rawmode", Verb::kRawMode}, {"bcmmode", Verb::kBcmMode},
                          {"echo", Verb::kEcho},       {"controlmode", Verb::kControlMode},
                          {"isotpmode", Verb::kIsotpMode}};

// A verb with arguments: its parser.
struct WithArgs {
  std::string_view word;
  Verb verb;
  bool (*parse)(const Tokens&, Message&);
};
constexpr WithArgs kWithArgs[] = {
    {"send", Verb::kSend, Send},
    {"frame", Verb::kFrame, Frame},
    {"open", Verb::kOpen,
     [](const Tokens& t, Message& m) {
       // bus is filled only when exactly one argument follows, and is empty otherwise.
       m.bus = t.size() == 2 ? t[1] : std::string_view();
       return t.size() == 2 && IsBusName(t[1]);
     }},
    {"subscribe", Verb::kSubscribe,
     [](const Tokens& t, Message& m) {
       return t.size() == 4 && Interval(t[1], t[2], m.time) && Id(t[3], m.frame);
     }},
    {"unsubscribe", Verb::kUnsubscribe,
     [](const Tokens& t, Message& m) { return t.size() == 2 && Id(t[1], m.frame); }},
    {"filter", Verb::kFilter, Filter},
    {"statistics", Verb::kStatistics,
     [](const Tokens& t, Message& m) {
       return t.size() == 2 && Number(t[1], 10, 9, m.intervalMs);
     }},
    {"stat", Verb::kStat, Stat},
};

// Requires at least one token. The first word chooses the table entry, and a matching word whose
// arguments fail gives kMalformed, not kUnknown.
Message DecodeTokens(const Tokens& t, std::string_view body) {
  Message m;
  for (const Bare& bare : kBare) {
    if (t[0] == bare.word) {
      m.verb = t.size() == 1 ? bare.verb : Verb::kMalformed;
      return m;
    }
  }
  for (const WithArgs& entry : kWithArgs) {
    if (t[0] == entry.word) {
      m.verb = entry.parse(t, m) ? entry.verb : Verb::kMalformed;
      return m;
    }
  }
  if (t[0] == "error") {
    m.verb = Verb::kError;
    // The text is taken from body rather than the tokens, so it keeps its inner spacing and is not
    // cut at kMaxTokens; only the outer spaces are trimmed. "error" alone gives an empty text.
    const std::size_t start = body.find_first_not_of(' ', body.find("error") + 5);
    const std::size_t end = body.find_last_not_of(' ');
    m.text = start == std::string_view::npos ? "" : body.substr(start, end - start + 1);
    return m;
  }
  // Bus-led messages are recognised by their second token: "B" for bit timing, and "C" with five
  // tokens for control modes.
  if (t.size() >= 2 && t[1] == "B") {
    m.verb = BitTiming(t, m) ? Verb::kBitTiming : Verb::kMalformed;
    return m;
  }
  if (t.size() == 5 && t[1] == "C") {
    m.verb = IsBusName(t[0]) ? Verb::kControlModes : Verb::kMalformed;
    m.bus = t[0];
    return m;
  }
  // Anything matching no word or bus form is kUnknown. This leaves kMalformed for known forms with
  // bad arguments.
  m.verb = Verb::kUnknown;
  return m;
}

// Appends value as uppercase hex, at least `width` digits.
void AppendHex(std::string& out, ULONG value, int width) {
  // Digits are collected lowest first, at most eight, and at least one, so zero gives "0". They
  // are then zero-padded to `width` and emitted in reverse. For example, 0x12 with width 3 gives
  // "012".
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0 && n < 8);
  for (int pad = n; pad < width; ++pad) {
    out += '0';
  }
  while (n > 0) {
    out += digits[--n];
  }
}

void AppendDecimal(std::string& out, std::uint64_t value) {
  // Twenty-four characters hold any 64-bit value, which has at most 20 digits.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void AppendId(std::string& out, const CANFrame& frame) {
  AppendHex(out, frame.id, frame.extended ? 8 : 3);
}

void AppendTime(std::string& out, Timestamp time) {
  AppendDecimal(out, time.sec);
  out += '.';
  char digits[8];
  // Only the microseconds below one second are written, left-padded to six digits, so 4242 becomes
  // "004242".
  const auto result = std::to_chars(digits, digits + sizeof digits, time.usec % 1000000);
  out.append(static_cast<std::size_t>(6 - (result.ptr - digits)), '0');
  out.append(digits, result.ptr);
}

// Caps the length at 8, so no more than eight data bytes are ever read.
std::size_t Length(const CANFrame& frame) { return frame.length <= 8 ? frame.length : 8; }

// "< frame ID TIME ": what raw and BCM frame messages begin with; they
// differ only in how the data bytes are spaced.
std::string FrameHead(const CANFrame& frame, Timestamp time) {
  // The head ends in a space, so a frame with no bytes becomes "  >" with two spaces. Decode reads
  // that as zero data tokens.
  std::string out("< frame ");
  AppendId(out, frame);
  out += ' ';
  AppendTime(out, time);
  out += ' ';
  return out;
}

}  // namespace

bool IsBusName(std::string_view name) {
  // The name must be 1 to kMaxBusName characters of letters, digits, '_', '-' or '.', so "can<0"
  // fails.
  if (name.empty() || name.size() > kMaxBusName) {
    return false;
  }
  for (const char c : name) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '.';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

Message Decode(std::string_view message) {
  Message m;
  // Anything not wrapped in '<' and '>' returns the default message, whose verb is kMalformed.
  if (message.size() < 2 || message.front() != '<' || message.back() != '>') {
    return m;
  }
  const std::string_view body = message.substr(1, message.size() - 2);
  Tokens tokens;
  // Too many tokens make the message malformed, unless the body starts with " error ", whose text
  // is later read from the body itself.
  if (!Split(body, tokens) && !body.starts_with(" error ")) {
    return m;
  }
  if (tokens.empty()) {
    return m;
  }
  return DecodeTokens(tokens, body);
}

std::string EncodeHi() { return "< hi >"; }
std::string EncodeOk() { return "< ok >"; }
std::string EncodeEcho() { return "< echo >"; }
std::string EncodeRawMode() { return "< rawmode >"; }

std::string EncodeError(std::string_view text) {
  return std::string("< error ").append(text).append(" >");
}

std::string EncodeOpen(std::string_view bus) {
  return std::string("< open ").append(bus).append(" >");
}

std::string EncodeBitTiming(std::string_view bus, std::uint32_t bitrate) {
  std::string out("< ");
  out.append(bus).append(" B ");
  AppendDecimal(out, bitrate);
  // The seven zero fields make the ten tokens that BitTiming requires.
  out += " 0 0 0 0 0 0 0 >";
  return out;
}

std::string EncodeSend(const CANFrame& frame) {
  std::string out("< send ");
  AppendId(out, frame);
  out += ' ';
  AppendDecimal(out, Length(frame));
  // The DLC is written in decimal, and each byte as two hex digits with a space before it.
  for (std::size_t i = 0; i < Length(frame); ++i) {
    out += ' ';
    AppendHex(out, frame.data[i], 2);
  }
  out += " >";
  return out;
}

std::string EncodeRawFrame(const CANFrame& frame, Timestamp time) {
  std::string out = FrameHead(frame, time);
  for (std::size_t i = 0; i < Length(frame); ++i) {
    AppendHex(out, frame.data[i], 2);
  }
  // Raw frames pack their bytes together and end the message with a newline.
  out += " >\n";
  return out;
}

std::string EncodeBcmFrame(const CANFrame& frame, Timestamp time) {
  std::string out = FrameHead(frame, time);
  // Each byte is followed by a space, so BCM frames end with two spaces before '>'.
  for (std::size_t i = 0; i < Length(frame); ++i) {
    AppendHex(out, frame.data[i], 2);
    out += ' ';
  }
  out += " >\n";
  return out;
}

std::string EncodeStat(const Statistics& stats) {
  std::string out("< stat ");
  // The first three counters are each followed by a space, and txPackets closes the list.
  for (const std::uint64_t value : {stats.rxBytes, stats.rxPackets, stats.txBytes}) {
    AppendDecimal(out, value);
    out += ' ';
  }
  AppendDecimal(out, stats.txPackets);
  out += " >\n";
  return out;
}

}  // namespace socketcand
