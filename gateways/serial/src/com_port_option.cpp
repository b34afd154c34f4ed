// COM-PORT-OPTION commands as serial requests, answered with the values in
// force read back from the port.
#include "serial/com_port_option.h"

#include "serial/telnet_decoder.h"

namespace serial {
namespace rfc2217 {

// A frame is IAC SB, the option, the command code, the value and IAC SE; a value byte equal to IAC
// is sent twice so the receiver does not take it for a command.
std::string Frame(uint8_t code, const uint8_t* value, size_t count) {
  using namespace telnet;
  std::string frame{static_cast<char>(kIac), static_cast<char>(kSb),
                    static_cast<char>(kComPortOption), static_cast<char>(code)};
  for (size_t i = 0; i < count; ++i) {
    frame += static_cast<char>(value[i]);
    if (value[i] == kIac) {
      frame += static_cast<char>(kIac);
    }
  }
  frame += static_cast<char>(kIac);
  frame += static_cast<char>(kSe);
  return frame;
}

}  // namespace rfc2217

namespace {

using namespace rfc2217;

std::string Answer(uint8_t command, uint8_t value) {
  // The server's answer to a command uses that command's code plus kServerOffset.
  return Frame(command + kServerOffset, &value, 1);
}

// RFC 2217 parity and stop-size codes against the port's line control codes.
constexpr uint8_t kNoValue = 0;
// RFC 2217 parity 1 to 5 (none, odd, even, mark, space) becomes port parity 0 to 4 in the same
// order, so even parity 3 becomes 2.
uint8_t ParityToPort(uint8_t value) { return value - 1; }  // 1..5 -> NO..SPACE
// A port parity code above SPACE_PARITY has no RFC value and is answered as 0.
uint8_t ParityFromPort(uint8_t parity) { return parity <= SPACE_PARITY ? parity + 1 : kNoValue; }
uint8_t StopsToPort(uint8_t value) {
  // LineControl calls this only for 1 to 3, so anything that is neither 1 nor 2 here is 3, one and
  // a half stop bits.
  return value == 1 ? STOP_BITS_1 : value == 2 ? STOP_BITS_2 : STOP_BITS_1_5;
}
uint8_t StopsFromPort(uint8_t stops) {
  switch (stops) {
    case STOP_BITS_1: return 1;
    case STOP_BITS_2: return 2;
    case STOP_BITS_1_5: return 3;
    default: return kNoValue;
  }
}

// SET-CONTROL values.
enum Control : uint8_t {
  kAskFlow = 0, kFlowNone = 1, kFlowXonXoff = 2, kFlowHardware = 3,
  kAskBreak = 4, kBreakOn = 5, kBreakOff = 6,
  kAskDtr = 7, kDtrOn = 8, kDtrOff = 9,
  kAskRts = 10, kRtsOn = 11, kRtsOff = 12,
  kAskInbound = 13, kInboundNone = 14, kInboundXonXoff = 15, kInboundHardware = 16,
  kFlowDcd = 17, kInboundDtr = 18, kFlowDsr = 19,
};

// NOTIFY-LINESTATE bits.
constexpr uint8_t kLineDataReady = 0x01;
constexpr uint8_t kLineOverrun = 0x02;

// The three outbound handshakes are cleared together whenever the outbound flow is set, so at most
// one of them is left on afterwards.
constexpr ULONG kOutboundHandshakes = SERIAL_CTS_HANDSHAKE | SERIAL_DSR_HANDSHAKE |
                                      SERIAL_DCD_HANDSHAKE;

}  // namespace

std::string ComPortOption::Handle(const uint8_t* value, size_t count, SerialDevice& port) {
  // An empty subnegotiation carries no command and gets no answer.
  if (count == 0) {
    return {};
  }
  const uint8_t command = value[0];
  // The first value byte after the command, or 0 when there is none.
  const uint8_t first = count > 1 ? value[1] : 0;
  switch (command) {
    case kSignature:
      if (count > 1) {
        // Only a signature request without text asks for the server's signature.
        return {};  // the client's own signature: nothing to answer
      }
      return Frame(kSignature + kServerOffset,
                   reinterpret_cast<const uint8_t*>(signature_.data()), signature_.size());
    case kSetBaudRate:
      // The command byte is skipped so that BaudRate sees only the rate bytes.
      return BaudRate(value + 1, count - 1, port);
    case kSetDataSize:
    case kSetParity:
    case kSetStopSize:
      return LineControl(command, first, port);
    case kSetControl:
      // A SET-CONTROL without a value gets no answer.
      return count > 1 ? Control(first, port) : std::string();
    case kNotifyLineState:
      return LineState(port);
    case kNotifyModemState:
      return ModemState(port);
    case kSetLineStateMask:
      line_state_mask_ = first;
      // The new mask is echoed back as the answer.
      return Answer(command, first);
    case kSetModemStateMask:
      modem_state_mask_ = first;
      return Answer(command, first);
    case kPurgeData:
      return Purge(first, port);
    default:
      return {};
  }
}

std::string ComPortOption::BaudRate(const uint8_t* value, size_t count, SerialDevice& port) {
  // The rate is four bytes, most significant first: 00 01 C2 00 gives 115200. Fewer than four
  // bytes, or a rate of 0, only asks for the current rate.
  if (count >= 4) {
    const ULONG asked = (ULONG{value[0]} << 24) | (ULONG{value[1]} << 16) |
                        (ULONG{value[2]} << 8) | ULONG{value[3]};
    if (asked != 0) {
      port.Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{asked});
    }
  }
  // The answer always carries the rate read back from the port, so a rate the driver refused shows
  // as the rate still in force, and a failed read answers 0.
  SERIAL_BAUD_RATE rate{0};
  port.Get(IOCTL_SERIAL_GET_BAUD_RATE, rate);
  const uint8_t answer[4] = {static_cast<uint8_t>(rate.BaudRate >> 24),
                             static_cast<uint8_t>(rate.BaudRate >> 16),
                             static_cast<uint8_t>(rate.BaudRate >> 8),
                             static_cast<uint8_t>(rate.BaudRate)};
  return Frame(kSetBaudRate + kServerOffset, answer, sizeof answer);
}

std::string ComPortOption::LineControl(uint8_t command, uint8_t value, SerialDevice& port) {
  SERIAL_LINE_CONTROL line{};
  // The current line control is read first so that one command changes one field and keeps the
  // other two.
  const bool known = port.Get(IOCTL_SERIAL_GET_LINE_CONTROL, line);
  bool change = false;
  if (command == kSetDataSize && value >= 5 && value <= 8) {
    line.WordLength = value;
    change = true;
  } else if (command == kSetParity && value >= 1 && value <= 5) {
    line.Parity = ParityToPort(value);
    change = true;
  } else if (command == kSetStopSize && value >= 1 && value <= 3) {
    line.StopBits = StopsToPort(value);
    change = true;
  }
  // Nothing is set when the read failed or the value was out of range; such a command is answered
  // like a query with the value in force.
  if (known && change) {
    port.Set(IOCTL_SERIAL_SET_LINE_CONTROL, line);
    // The line control is read again so that the answer shows what the driver accepted.
    port.Get(IOCTL_SERIAL_GET_LINE_CONTROL, line);
  }
  const uint8_t answer = command == kSetDataSize ? line.WordLength
                         : command == kSetParity ? ParityFromPort(line.Parity)
                                                 : StopsFromPort(line.StopBits);
  return Answer(command, answer);
}

uint8_t ComPortOption::OutboundFlow(SerialDevice& port) {
  SERIAL_HANDFLOW flow{};
  port.Get(IOCTL_SERIAL_GET_HANDFLOW, flow);
  // When several outbound controls are on, the answer follows this order: CTS, then DSR, then DCD,
  // then XON/XOFF.
  if (flow.ControlHandShake & SERIAL_CTS_HANDSHAKE) return kFlowHardware;
  if (flow.ControlHandShake & SERIAL_DSR_HANDSHAKE) return kFlowDsr;
  if (flow.ControlHandShake & SERIAL_DCD_HANDSHAKE) return kFlowDcd;
  if (flow.FlowReplace & SERIAL_AUTO_TRANSMIT) return kFlowXonXoff;
  return kFlowNone;
}

uint8_t ComPortOption::InboundFlow(SerialDevice& port) {
  SERIAL_HANDFLOW flow{};
  port.Get(IOCTL_SERIAL_GET_HANDFLOW, flow);
  // The RTS and DTR fields are modes, so they are compared under their masks and not tested bit by
  // bit.
  if ((flow.FlowReplace & SERIAL_RTS_MASK) == SERIAL_RTS_HANDSHAKE) return kInboundHardware;
  if ((flow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_HANDSHAKE) return kInboundDtr;
  if (flow.FlowReplace & SERIAL_AUTO_RECEIVE) return kInboundXonXoff;
  return kInboundNone;
}

// Values 1 to 3 set both directions (older clients know no inbound values);
// 17 and 19 set the outbound side only, 14 to 16 and 18 the inbound side.
void ComPortOption::SetFlow(uint8_t value, SerialDevice& port) {
  SERIAL_HANDFLOW flow{};
  // If the handflow cannot be read, nothing is changed.
  if (!port.Get(IOCTL_SERIAL_GET_HANDFLOW, flow)) {
    return;
  }
  // Control passes only values 1 to 19 here, so `value <= kFlowHardware` means 1, 2 or 3.
  const bool both = value <= kFlowHardware;
  const bool outbound = both || value == kFlowDcd || value == kFlowDsr;
  if (outbound) {
    flow.ControlHandShake &= ~kOutboundHandshakes;
    flow.FlowReplace &= ~SERIAL_AUTO_TRANSMIT;
    if (value == kFlowHardware) flow.ControlHandShake |= SERIAL_CTS_HANDSHAKE;
    if (value == kFlowDsr) flow.ControlHandShake |= SERIAL_DSR_HANDSHAKE;
    if (value == kFlowDcd) flow.ControlHandShake |= SERIAL_DCD_HANDSHAKE;
    if (value == kFlowXonXoff) flow.FlowReplace |= SERIAL_AUTO_TRANSMIT;
  }
  if (both || !outbound) {
    // On the inbound side, DTR and RTS go back to plain control at the levels this object last set
    // through SET-CONTROL, before any handshake below replaces one of them.
    flow.ControlHandShake = (flow.ControlHandShake & ~SERIAL_DTR_MASK) |
                            (dtr_ ? SERIAL_DTR_CONTROL : 0);
    flow.FlowReplace = (flow.FlowReplace & ~(SERIAL_RTS_MASK | SERIAL_AUTO_RECEIVE)) |
                       (rts_ ? SERIAL_RTS_CONTROL : 0);
    // Hardware flow for both directions also puts RTS under handshake for input, matching CTS for
    // output.
    if (value == kFlowHardware || value == kInboundHardware) {
      flow.FlowReplace = (flow.FlowReplace & ~SERIAL_RTS_MASK) | SERIAL_RTS_HANDSHAKE;
    }
    if (value == kInboundDtr) {
      flow.ControlHandShake = (flow.ControlHandShake & ~SERIAL_DTR_MASK) | SERIAL_DTR_HANDSHAKE;
    }
    if (value == kFlowXonXoff || value == kInboundXonXoff) {
      flow.FlowReplace |= SERIAL_AUTO_RECEIVE;
    }
  }
  port.Set(IOCTL_SERIAL_SET_HANDFLOW, flow);
}

std::string ComPortOption::Control(uint8_t value, SerialDevice& port) {
  // The stored level changes only when the request succeeds, so answers report the last level the
  // port accepted.
  auto line = [&](bool& state, bool on, ULONG on_code, ULONG off_code) {
    if (port.Do(on ? on_code : off_code)) {
      state = on;
    }
  };
  switch (value) {
    case kFlowNone: case kFlowXonXoff: case kFlowHardware: case kFlowDcd: case kFlowDsr:
      SetFlow(value, port);
      // After a change, the answer reports the flow read back from the port, the same as a query.
      [[fallthrough]];
    case kAskFlow:
      return Answer(kSetControl, OutboundFlow(port));
    case kInboundNone: case kInboundXonXoff: case kInboundHardware: case kInboundDtr:
      SetFlow(value, port);
      [[fallthrough]];
    case kAskInbound:
      return Answer(kSetControl, InboundFlow(port));
    case kBreakOn: case kBreakOff:
      line(break_, value == kBreakOn, IOCTL_SERIAL_SET_BREAK_ON, IOCTL_SERIAL_SET_BREAK_OFF);
      [[fallthrough]];
    case kAskBreak:
      return Answer(kSetControl, break_ ? kBreakOn : kBreakOff);
    case kDtrOn: case kDtrOff:
      line(dtr_, value == kDtrOn, IOCTL_SERIAL_SET_DTR, IOCTL_SERIAL_CLR_DTR);
      [[fallthrough]];
    case kAskDtr:
      return Answer(kSetControl, dtr_ ? kDtrOn : kDtrOff);
    case kRtsOn: case kRtsOff:
      line(rts_, value == kRtsOn, IOCTL_SERIAL_SET_RTS, IOCTL_SERIAL_CLR_RTS);
      [[fallthrough]];
    case kAskRts:
      return Answer(kSetControl, rts_ ? kRtsOn : kRtsOff);
    default:
      // Other values, including 20 and above, get no answer.
      return {};  // reserved values
  }
}

std::string ComPortOption::Purge(uint8_t value, SerialDevice& port) {
  ULONG flags = 0;
  // 1 purges the receive side, 2 the transmit side and 3 both; any other value does nothing and
  // gets no answer.
  if (value == 1 || value == 3) flags |= SERIAL_PURGE_RXABORT | SERIAL_PURGE_RXCLEAR;
  if (value == 2 || value == 3) flags |= SERIAL_PURGE_TXABORT | SERIAL_PURGE_TXCLEAR;
  if (flags == 0) {
    return {};
  }
  port.Set(IOCTL_SERIAL_PURGE, flags);
  return Answer(kPurgeData, value);
}

// Line state from the queues: data ready while received bytes wait, an
// overrun when the receive queue overran, both transmit registers empty
// once nothing waits to be sent.
uint8_t ComPortOption::LineStateBits(const SERIAL_STATUS& status) const {
  uint8_t state = 0;
  if (status.AmountInInQueue > 0) state |= kLineDataReady;
  if (status.Errors & SERIAL_ERROR_QUEUEOVERRUN) state |= kLineOverrun;
  if (status.AmountInOutQueue == 0) state |= 0x60;
  return state;
}

std::string ComPortOption::LineState(SerialDevice& port) {
  SERIAL_STATUS status{};
  // A failed status read is answered as an empty line state.
  const uint8_t state = port.Get(IOCTL_SERIAL_GET_COMMSTATUS, status) ? LineStateBits(status) : 0;
  // Only the bits the client enabled with SET-LINESTATE-MASK are reported.
  return Answer(kNotifyLineState, state & line_state_mask_);
}

bool ComPortOption::WatchesOverrun() const { return (line_state_mask_ & kLineOverrun) != 0; }

std::string ComPortOption::Overrun(const SERIAL_STATUS& status) const {
  // The answer is empty, and nothing is sent, unless an overrun occurred and the client's mask
  // includes it.
  if ((status.Errors & SERIAL_ERROR_QUEUEOVERRUN) == 0 || (line_state_mask_ & kLineOverrun) == 0) {
    return {};
  }
  return Answer(kNotifyLineState, LineStateBits(status) & line_state_mask_);
}

std::string ComPortOption::ModemState(SerialDevice& port) {
  ULONG lines = 0;
  port.Get(IOCTL_SERIAL_GET_MODEMSTATUS, lines);
  // Only the upper four bits of the modem status that are also in the client's mask are reported.
  return Answer(kNotifyModemState, static_cast<uint8_t>(lines & 0xF0 & modem_state_mask_));
}

}  // namespace serial
