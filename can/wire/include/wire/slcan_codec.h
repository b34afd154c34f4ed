// The SLCAN text protocol of serial-line CAN adapters, both directions: the
// SLCAN back end talks to an adapter with it, and the machine's buses answer
// programs with it as an adapter does.
//
// Wire format. Every command, answer and frame is a line ended by CR (0x0D);
// BEL (0x07) alone is the answer "refused" and also ends a line. Hex digits
// are read in either case and written in upper case.
//
//   frames (sent by a program, and by an adapter when it receives them):
//     tIIILDD..        standard data frame: 3 hex id, DLC 0-8, 2 hex a byte
//     TIIIIIIIILDD..   extended data frame: 8 hex id (29 bits)
//     rIIIL, RIIIIIIIIL remote frames
//     a received frame may end in 4 hex digits more: the adapter's time in
//     ms (0-59999), when time stamps are on (Z1)
//     "t1232AB01" = id 0x123, 2 bytes AB 01; "T0000ABCD0" = id 0xABCD, no data
//   commands:  S0..S8 (10k 20k 50k 100k 125k 250k 500k 800k 1M), sXXYY (the
//     two SJA1000 bit timing registers), O (open), L (open listen-only),
//     C (close), F (status flags), V (version), N (serial number),
//     Z0/Z1 (time stamps off/on), Mxxxxxxxx/mxxxxxxxx (acceptance code/mask)
//   answers:   CR (done), BEL (refused), z / Z (frame sent, some adapters
//     answer a bare CR instead), Fxx (status flags, bits below), Vhhss,
//     Nxxxx
//
// A line longer than the longest valid one (an extended frame of 8 bytes
// with a time stamp, 30 characters) is discarded whole; a line that does not
// parse (bad hex digit, DLC above 8, an identifier too wide) is reported as
// malformed. Neither throws; both are counted by the decoder.
#pragma once

#include <common/can_types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slcan {

inline constexpr char kEnd = '\r';
inline constexpr char kBell = '\a';
inline constexpr std::size_t kMaxLine = 30;  // "T" + 8 + 1 + 16 + 4

// Status flag bits of the F answer.
inline constexpr std::uint8_t kRxFifoFull = 0x01;
inline constexpr std::uint8_t kTxFifoFull = 0x02;
inline constexpr std::uint8_t kErrorWarning = 0x04;
inline constexpr std::uint8_t kDataOverrun = 0x08;
inline constexpr std::uint8_t kErrorPassive = 0x20;
inline constexpr std::uint8_t kArbitrationLost = 0x40;
inline constexpr std::uint8_t kBusError = 0x80;

enum class Kind {
  kFrame,         // t/T/r/R: frame (and time stamp, if it had one)
  kDone,          // an empty line: the answer CR
  kRefused,       // BEL
  kSent,          // z or Z
  kStatus,        // Fxx: value = the flags
  kVersion,       // Vhhss: value = 0xhhss
  kSerial,        // Nxxxx: text = the four characters
  kBitrate,       // Sn: value = n (0-8)
  kBitTiming,     // sXXYY: value = 0xXXYY
  kOpen,          // O
  kListenOnly,    // L
  kClose,         // C
  kStatusQuery,   // F
  kVersionQuery,  // V
  kSerialQuery,   // N
  kTimestamps,    // Z0/Z1: value = 0 or 1
  kAcceptCode,    // Mxxxxxxxx: value
  kAcceptMask,    // mxxxxxxxx: value
  kMalformed,     // did not parse
  kOverlong,      // longer than kMaxLine; discarded
};

struct Line {
  Kind kind = Kind::kMalformed;
  CANFrame frame{};
  std::optional<std::uint16_t> timestamp;  // frames only
  std::uint32_t value = 0;
  std::string text;  // kSerial only
};

// One line's text without its end; text longer than kMaxLine is kOverlong.
Line Parse(std::string_view text);

// Splits a byte stream into lines and parses them. Bounded: at most
// kMaxLine characters are held between calls.
class Decoder {
 public:
  // Takes bytes; complete lines become available through Next.
  void Feed(const char* data, std::size_t size);
  // The next complete line, or nothing until more bytes are fed.
  std::optional<Line> Next();
  // Characters held of a line not yet ended.
  std::size_t Partial() const { return partial_.size(); }
  // Drops the partial line (the stream broke off).
  void Reset();
  // Lines that were malformed or overlong, since construction.
  std::uint64_t Malformed() const { return malformed_; }

 private:
  std::string input_;  // fed, not yet split
  std::size_t pos_ = 0;
  std::string partial_;
  bool overlong_ = false;  // discarding until the next end
  std::uint64_t malformed_ = 0;
};

// A frame line with its CR ("t1232AB01\r"); with a time stamp when given.
// The frame must be valid (see frame_check.h).
std::string EncodeFrame(const CANFrame& frame, std::optional<std::uint16_t> timestamp = {});
// A command or answer line: text and CR ("O\r", "F04\r").
std::string Encode(std::string_view text);
// "Fxx\r" for the status flags.
std::string EncodeStatus(std::uint8_t flags);
// The answer a program expects after sending frame: "z\r" or "Z\r".
std::string EncodeSent(const CANFrame& frame);

// The bit rates of S0..S8.
inline constexpr std::uint32_t kBitrates[] = {10000,  20000,  50000,  100000, 125000,
                                              250000, 500000, 800000, 1000000};
// The S code (0-8) whose rate is nearest to bitrate (by ratio).
unsigned NearestBitrateCode(std::uint32_t bitrate);

}  // namespace slcan
