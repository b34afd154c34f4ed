// Decoder of the telnet stream an RFC 2217 client sends (RFC 854, 855).
//
// Wire format, byte by byte:
//   b (not FF)              data byte b
//   FF FF                   data byte FF
//   FF FB|FC|FD|FE opt      WILL|WONT|DO|DONT opt
//   FF FA opt v.. FF F0     subnegotiation of opt with value v.. (FF FF in
//                           the value stands for one FF)
//   FF other                a one-byte command (NOP, BRK, ...)
// Examples: 41 FF FF 42 is the data "A", FF, "B";
// FF FA 2C 01 00 00 25 80 FF F0 is option 44's SET-BAUDRATE 9600.
//
// The input is untrusted and never fatal. Malformed parts are counted and
// skipped: a subnegotiation whose value passes kMaxValue bytes is dropped
// whole; an FF inside a subnegotiation followed by anything but F0 or FF ends
// it as malformed and is read as the start of a command; a subnegotiation
// without an option byte is dropped. State carries over between calls, so
// sequences may be split anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace serial {

namespace telnet {
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kBreak = 243;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;
}  // namespace telnet

class TelnetDecoder {
 public:
  // Longest subnegotiation value kept (the option byte not counted).
  static constexpr size_t kMaxValue = 255;

  // Receives the decoded stream, in order.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void Data(const uint8_t* bytes, size_t count) = 0;
    virtual void Negotiation(uint8_t verb, uint8_t option) = 0;
    virtual void Subnegotiation(uint8_t option, const uint8_t* value, size_t count) = 0;
    virtual void Command(uint8_t command) = 0;
  };

  void Feed(const uint8_t* bytes, size_t count, Sink& sink);

  // Malformed sequences skipped so far.
  uint64_t Malformed() const { return malformed_; }

 private:
  enum class State { kData, kIac, kVerb, kSbOption, kSbValue, kSbIac };

  // Handles the byte after an FF outside a subnegotiation.
  void AfterIac(uint8_t byte, Sink& sink);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  uint8_t option_ = 0;
  bool overlong_ = false;
  std::vector<uint8_t> value_;
  uint64_t malformed_ = 0;
};

}  // namespace serial
