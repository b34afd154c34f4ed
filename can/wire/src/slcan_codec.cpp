// The SLCAN codec (wire format in slcan_codec.h).
#include <wire/slcan_codec.h>

#include <cmath>
#include <iterator>

namespace slcan {
namespace {

// Returns the value 0 to 15 of one hex digit in either case, or -1 for any other character, which
// callers treat as a parse failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of text as hex digits; false if empty or not all hex.
bool Hex(std::string_view text, std::uint32_t& value) {
  // At most eight digits are taken, so the shifted value always fits in 32 bits. For example,
  // "EA5F" gives 0xEA5F.
  if (text.empty() || text.size() > 8) {
    return false;
  }
  value = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) {
      return false;
    }
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool IsFrameLetter(char c) { return c == 't' || c == 'T' || c == 'r' || c == 'R'; }

// The caller guarantees that text is non-empty and starts with a frame letter. The layout is the
// letter, 3 or 8 id digits, one DLC digit, 2*DLC data digits (none for remote frames) and an
// optional 4-digit time stamp.
bool ParseFrame(std::string_view text, Line& line) {
  const char type = text[0];
  const bool extended = type == 'T' || type == 'R';
  const bool remote = type == 'r' || type == 'R';
  const std::size_t idDigits = extended ? 8 : 3;
  std::uint32_t id = 0;
  std::uint32_t dlc = 0;
  // The length check comes before the substrings are read, so the id and DLC digits are known to
  // be present. The DLC must be at most 8, and the id must fit in 11 bits (standard) or 29 bits
  // (extended).
  if (text.size() < 2 + idDigits || !Hex(text.substr(1, idDigits), id) ||
      !Hex(text.substr(1 + idDigits, 1), dlc) || dlc > 8 ||
      id > (extended ? 0x1FFFFFFFu : 0x7FFu)) {
    return false;
  }
  // A remote frame keeps its DLC but carries no data digits, so "r1238" has length 8 and nothing
  // after the DLC.
  const std::size_t dataDigits = remote ? 0 : 2 * dlc;
  std::string_view rest = text.substr(2 + idDigits);
  // What follows the DLC must be exactly the data digits, or those plus four time stamp digits.
  // For "t1232AB01EA5F", dataDigits is 4 and rest is "AB01EA5F", which is 8 characters, so a time
  // stamp follows.
  if (rest.size() != dataDigits && rest.size() != dataDigits + 4) {
    return false;
  }
  CANFrame& frame = line.frame;
  frame.id = id;
  frame.extended = extended ? 1 : 0;
  frame.remote = remote ? 1 : 0;
  frame.length = static_cast<BYTE>(dlc);
  for (std::size_t i = 0; i < dataDigits / 2; ++i) {
    std::uint32_t byte = 0;
    if (!Hex(rest.substr(2 * i, 2), byte)) {
      return false;
    }
    frame.data[i] = static_cast<BYTE>(byte);
  }
  rest.remove_prefix(dataDigits);
  if (!rest.empty()) {
    std::uint32_t stamp = 0;
    // Four hex digits could reach 0xFFFF, but any stamp above 59999 is rejected.
    if (!Hex(rest, stamp) || stamp > 59999) {
      return false;
    }
    line.timestamp = static_cast<std::uint16_t>(stamp);
  }
  // Fields may already be partly written when a parse fails; Parse then replaces the whole Line,
  // so only a true return exposes them.
  line.kind = Kind::kFrame;
  return true;
}

// A letter alone, or the letter followed by exactly `digits` hex digits.
bool LetterWithHex(std::string_view text, std::size_t digits, Kind alone, Kind withValue,
                   Line& line) {
  // A lone letter is the query form. Otherwise, exactly `digits` hex digits must follow, so "F1"
  // fails where "F84" gives 0x84.
  if (text.size() == 1) {
    line.kind = alone;
    return true;
  }
  if (text.size() == 1 + digits && Hex(text.substr(1), line.value)) {
    line.kind = withValue;
    return true;
  }
  return false;
}

// The caller guarantees non-empty text. Kinds are set before validation because Parse discards the
// Line whenever this returns false.
bool ParseOther(std::string_view text, Line& line) {
  const std::string_view rest = text.substr(1);
  switch (text[0]) {
    case 'z':
      line.kind = Kind::kSent;
      return rest.empty();
    // A bare 'Z' reads as kSent, like 'z'. Only "Z0" and "Z1" give kTimestamps, with value 0 or 1.
    case 'Z':
      if (rest.empty()) {
        line.kind = Kind::kSent;
        return true;
      }
      line.kind = Kind::kTimestamps;
      line.value = rest == "1" ? 1 : 0;
      return rest == "0" || rest == "1";
    case 'S':
      line.kind = Kind::kBitrate;
      // Only a single digit from 0 to 8 is accepted.
      if (rest.size() != 1 || rest[0] < '0' || rest[0] > '8') {
        return false;
      }
      line.value = static_cast<std::uint32_t>(rest[0] - '0');
      return true;
    case 's':
      line.kind = Kind::kBitTiming;
      return rest.size() == 4 && Hex(rest, line.value);
    case 'O':
      line.kind = Kind::kOpen;
      return rest.empty();
    case 'L':
      line.kind = Kind::kListenOnly;
      return rest.empty();
    case 'C':
      line.kind = Kind::kClose;
      return rest.empty();
    case 'F':
      return LetterWithHex(text, 2, Kind::kStatusQuery, Kind::kStatus, line);
    case 'V':
      return LetterWithHex(text, 4, Kind::kVersionQuery, Kind::kVersion, line);
    case 'N':
      // The four characters after 'N' are kept verbatim as text and are not checked as hex, so
      // "NA1b2" keeps "A1b2".
      if (rest.size() == 4) {
        line.kind = Kind::kSerial;
        line.text = std::string(rest);
        return true;
      }
      line.kind = Kind::kSerialQuery;
      return rest.empty();
    case 'M':
      line.kind = Kind::kAcceptCode;
      return rest.size() == 8 && Hex(rest, line.value);
    case 'm':
      line.kind = Kind::kAcceptMask;
      return rest.size() == 8 && Hex(rest, line.value);
    default:
      return false;
  }
}

// Only the low nibble is used, so callers can pass a shifted value without masking it.
char HexChar(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

void AppendHex(std::string& out, std::uint32_t value, int digits) {
  // Emits the most significant nibble first and keeps only the low `digits` nibbles. For example,
  // 0x123 with 3 digits uses shifts 8, 4 and 0 to give "123".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += HexChar(value >> shift);
  }
}

}  // namespace

Line Parse(std::string_view text) {
  Line line;
  // Length is checked before emptiness. An empty line, from a bare terminator, is kDone, not
  // malformed.
  if (text.size() > kMaxLine) {
    line.kind = Kind::kOverlong;
    return line;
  }
  if (text.empty()) {
    line.kind = Kind::kDone;
    return line;
  }
  const char first = text[0];
  const bool ok = IsFrameLetter(first) ? ParseFrame(text, line)
                      : ParseOther(text, line);
  if (!ok) {
    // A default Line carries kMalformed and clears every field a failed parse may have set.
    line = Line{};  // kMalformed
  }
  return line;
}

// Bytes already consumed are dropped before new ones are appended, so input_ keeps only unread
// bytes. A line still being built stays in partial_ across feeds.
void Decoder::Feed(const char* data, std::size_t size) {
  input_.erase(0, pos_);
  pos_ = 0;
  input_.append(data, size);
}

// Scans one byte at a time and returns at most one line per call. It returns nullopt only when all
// input is consumed, leaving any unfinished line in partial_.
std::optional<Line> Decoder::Next() {
  while (pos_ < input_.size()) {
    const char c = input_[pos_++];
    // This applies only while a frame is being built and not while an overlong line is being
    // skipped, so a 't' inside junk or a non-frame line does not split it.
    if (IsFrameLetter(c) && !partial_.empty() && IsFrameLetter(partial_[0]) && !overlong_) {
      // A frame letter is no hex digit: the frame before it broke off
      // (an adapter that lost bytes) and a new one begins.
      partial_.clear();
      // Stepping back makes the next call read the frame letter again, so it starts the new
      // partial line.
      --pos_;
      ++malformed_;
      Line line;
      return line;
    }
    if (c != kEnd && c != kBell) {
      // partial_ never exceeds kMaxLine. On overflow it is emptied and overlong_ is set; later
      // bytes still collect but are thrown away when the terminator arrives.
      if (partial_.size() < kMaxLine) {
        partial_ += c;
      } else {
        partial_.clear();
        overlong_ = true;
      }
      continue;
    }
    Line line;
    // An overlong line is reported as kOverlong whichever terminator ends it.
    if (overlong_) {
      line.kind = Kind::kOverlong;
    } else if (c == kBell) {
      // A bell ends whatever came before it; a line broken off by it is lost.
      line.kind = partial_.empty() ? Kind::kRefused : Kind::kMalformed;
      // For "t45\a" this returns kMalformed first, and the re-read bell then yields kRefused.
      if (!partial_.empty()) {
        pos_--;  // the bell itself comes next
      }
    } else {
      line = Parse(partial_);
    }
    partial_.clear();
    overlong_ = false;
    // Only kMalformed and kOverlong lines are counted, plus frames broken off by a new frame
    // letter; a lone bell (kRefused) is not counted.
    if (line.kind == Kind::kMalformed || line.kind == Kind::kOverlong) {
      ++malformed_;
    }
    return line;
  }
  return std::nullopt;
}

// Drops the line being built and the overlong state, but keeps unread bytes in input_ and leaves
// the malformed count as it is.
void Decoder::Reset() {
  partial_.clear();
  overlong_ = false;
  input_.erase(0, pos_);
  pos_ = 0;
}

std::string EncodeFrame(const CANFrame& frame, std::optional<std::uint16_t> timestamp) {
  std::string out;
  // The extra byte of capacity is for the terminating kEnd.
  out.reserve(kMaxLine + 1);
  const bool extended = frame.extended != 0;
  out += frame.remote ? (extended ? 'R' : 'r') : (extended ? 'T' : 't');
  AppendHex(out, frame.id, extended ? 8 : 3);
  // The length is capped at 8, so the DLC is always a single hex digit and at most eight data
  // bytes are written.
  const unsigned length = frame.length <= 8 ? frame.length : 8;
  out += HexChar(length);
  if (!frame.remote) {
    for (unsigned i = 0; i < length; ++i) {
      AppendHex(out, frame.data[i], 2);
    }
  }
  if (timestamp) {
    // A time stamp is written as four hex digits, so 59999 becomes "EA5F".
    AppendHex(out, *timestamp, 4);
  }
  out += kEnd;
  return out;
}

std::string Encode(std::string_view text) {
  std::string out(text);
  out += kEnd;
  return out;
}

std::string EncodeStatus(std::uint8_t flags) {
  std::string out = "F";
  AppendHex(out, flags, 2);
  out += kEnd;
  return out;
}

// 'Z' is used for extended frames and 'z' for standard ones.
std::string EncodeSent(const CANFrame& frame) { return frame.extended ? "Z\r" : "z\r"; }

unsigned NearestBitrateCode(std::uint32_t bitrate) {
  unsigned best = 0;
  // A zero bitrate returns code 0 before any logarithm is taken.
  if (bitrate == 0) {
    return best;
  }
  double bestDistance = 1e9;
  for (unsigned code = 0; code < std::size(kBitrates); ++code) {
    // Distance is the absolute log of the ratio, so nearness is relative. For 833333, the distance
    // to 800000 is about 0.041 and to 1000000 about 0.182, so code 7 wins. A tie keeps the earlier
    // code, because the comparison is strict.
    const double distance =
        std::fabs(std::log(static_cast<double>(bitrate) / static_cast<double>(kBitrates[code])));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = code;
    }
  }
  return best;
}

}  // namespace slcan
