// The socketcand text protocol: the one encoder and decoder of its messages,
// used by the bus server and by Orbalink's network converter back end.
//
// Wire format. Every message is ASCII "< word arg arg ... >"; fields are
// separated by single spaces. Bytes outside "<" ... ">" are ignored, and
// several messages may share one TCP segment. Numbers:
//   - CAN ids are hex. An id token of exactly 8 characters is an extended
//     (29-bit) id, any other length a standard (11-bit) id. Written "%03X"
//     or "%08X". Decoding also takes two forms of other writers: an 8-digit
//     id with the extended flag 0x80000000 ORed in, and a shorter token whose
//     value does not fit 11 bits, which can only be an extended id.
//   - The DLC is decimal 0..8; data bytes are hex.
//   - Times are "SEC.USEC", decimal, always 6 microsecond digits when written.
//
// Messages we write and read (-> server to client, <- client to server):
//   -> "< hi >"                        greeting right after connect
//   <- "< open can0 >"                 open a bus; -> "< ok >" or
//   -> "< error could not open bus >"  (the server then closes)
//   <- "< can0 B 1000000 0 0 0 0 0 0 0 >"  bit rate, sample point, tq, prop,
//                                      phase 1, phase 2, sjw, brp (0 = any)
//   <- "< rawmode >" / "< bcmmode >" / "< controlmode >"  -> "< ok >"
//   <- "< echo >"                      -> "< echo >"
//   <- "< send 123 2 1 F1 >"           send a frame (DLC 2, bytes 01 F1);
//   <- "< send 1AAAAAAA 0 >"           extended id, no data
//   -> "< frame 123 23.424242 11223344 >\n"   raw mode: bytes written together
//   -> "< frame 123 23.424242  >\n"           raw mode, zero-length frame
//   -> "< frame 123 23.424242 11 22 33 44  >\n"  bcm mode: bytes spaced
//   <- "< subscribe 0 0 123 >" / "< unsubscribe 123 >"   bcm mode
//   <- "< filter 0 0 123 1 FF >"       bcm: report changes of data & mask
//   <- "< statistics 1000 >"           control mode, -> "< stat 8 1 16 2 >"
//   -> "< error unknown command >"
// Frame messages carry a "\n" after the closing ">" (clients that cut
// messages off one character too far lose nothing); the greeting and the
// "< ok >" replies carry none, as some clients compare them byte for byte.
// The decoder reads frame data both together and spaced.
#pragma once

#include <common/can_types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace socketcand {

// Longest message taken, brackets included; a longer one is skipped up to
// its closing ">" and counted as malformed.
inline constexpr std::size_t kMaxMessage = 512;
// Longest bus name.
inline constexpr std::size_t kMaxBusName = 16;

struct Timestamp {
  std::uint64_t sec = 0;
  std::uint32_t usec = 0;  // 0..999999
};

enum class Verb {
  kHi,
  kOk,
  kError,        // text: what followed "error"
  kOpen,         // bus
  kBitTiming,    // bus, bitrate
  kControlModes, // bus
  kRawMode,
  kBcmMode,
  kControlMode,
  kIsotpMode,
  kEcho,
  kSend,         // frame
  kFrame,        // frame, time
  kSubscribe,    // frame.id/extended, time (throttle interval)
  kUnsubscribe,  // frame.id/extended
  kFilter,       // frame.id/extended/length, mask, time
  kStatistics,   // interval_ms
  kStat,         // stats
  kUnknown,      // a well-formed message with a verb we do not serve
  kMalformed,    // a known verb whose arguments do not parse or disagree
};

struct Statistics {
  std::uint64_t rxBytes = 0, rxPackets = 0, txBytes = 0, txPackets = 0;
};

struct Message {
  Verb verb = Verb::kMalformed;
  std::string bus;
  std::string text;
  CANFrame frame{};
  Timestamp time;
  std::uint32_t bitrate = 0;
  std::uint32_t intervalMs = 0;
  std::array<BYTE, 8> mask{};
  Statistics stats;
};

// Whether name may name a bus: 1..kMaxBusName letters, digits, "_", "-", ".".
bool IsBusName(std::string_view name);

// Decodes one message, brackets included ("< send 123 0 >").
Message Decode(std::string_view message);

std::string EncodeHi();
std::string EncodeOk();
std::string EncodeError(std::string_view text);
std::string EncodeEcho();
std::string EncodeOpen(std::string_view bus);
std::string EncodeBitTiming(std::string_view bus, std::uint32_t bitrate);
std::string EncodeRawMode();
std::string EncodeSend(const CANFrame& frame);
std::string EncodeRawFrame(const CANFrame& frame, Timestamp time);
std::string EncodeBcmFrame(const CANFrame& frame, Timestamp time);
std::string EncodeStat(const Statistics& stats);  // ends with "\n" like frames

// Cuts a byte stream into messages: from a "<" to the first ">" after it.
// Bytes between messages are dropped; a message longer than kMaxMessage is
// skipped up to its ">" and counted. Feed a chunk, then take messages until
// Next returns nothing: between chunks at most one partial message is kept.
class MessageReader {
 public:
  void Feed(const char* data, std::size_t size);
  // The next complete message, brackets included.
  std::optional<std::string> Next();
  std::uint64_t Overlong() const { return overlong_; }

 private:
  std::string buffer_;      // bytes not yet cut into messages
  bool skipping_ = false;   // inside an overlong message, dropping up to ">"
  std::uint64_t overlong_ = 0;
};

}  // namespace socketcand
