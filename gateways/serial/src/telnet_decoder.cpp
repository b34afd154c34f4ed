// The telnet decoder's state machine; data runs are handed on whole.
#include "serial/telnet_decoder.h"

namespace serial {

using namespace telnet;

// The state returns to data first, so every branch except a verb or a subnegotiation start ends
// back in data. IAC IAC yields one literal data byte.
void TelnetDecoder::AfterIac(uint8_t byte, Sink& sink) {
  state_ = State::kData;
  if (byte == kIac) {
    sink.Data(&byte, 1);
  } else if (byte >= kWill) {
    verb_ = byte;
    state_ = State::kVerb;
  } else if (byte == kSb) {
    state_ = State::kSbOption;
  } else if (byte == kSe) {
    ++malformed_;  // an end without a start
  } else {
    sink.Command(byte);
  }
}

// state_ survives between calls, so an escape split across two reads continues where it stopped.
void TelnetDecoder::Feed(const uint8_t* bytes, size_t count, Sink& sink) {
  size_t i = 0;
  while (i < count) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::kData: {
        size_t run = i;
        while (run < count && bytes[run] != kIac) {
          ++run;
        }
        if (run > i) {
          sink.Data(bytes + i, run - i);
        }
        // The IAC is consumed here. The continue skips the shared ++i because i already points
        // past it.
        if (run < count) {
          state_ = State::kIac;
          ++run;
        }
        i = run;
        continue;
      }
      case State::kIac:
        AfterIac(byte, sink);
        break;
      case State::kVerb:
        state_ = State::kData;
        sink.Negotiation(verb_, byte);
        break;
      case State::kSbOption:
        // IAC straight after SB has no option byte, so it is counted as malformed and handled as
        // the start of a command.
        if (byte == kIac) {
          ++malformed_;  // no option byte
          state_ = State::kIac;
        } else {
          option_ = byte;
          value_.clear();
          overlong_ = false;
          state_ = State::kSbValue;
        }
        break;
      case State::kSbValue:
        if (byte == kIac) {
          state_ = State::kSbIac;
        } else if (value_.size() < kMaxValue) {
          value_.push_back(byte);
        } else {
          overlong_ = true;
        }
        break;
      case State::kSbIac:
        if (byte == kIac) {
          state_ = State::kSbValue;
          if (value_.size() < kMaxValue) {
            value_.push_back(byte);
          } else {
            overlong_ = true;
          }
        } else if (byte == kSe) {
          state_ = State::kData;
          if (overlong_) {
            ++malformed_;
          } else {
            sink.Subnegotiation(option_, value_.data(), value_.size());
          }
          value_.clear();
        } else {
          ++malformed_;  // cut short by a command
          value_.clear();
          AfterIac(byte, sink);
        }
        break;
    }
    ++i;
  }
}

}  // namespace serial
