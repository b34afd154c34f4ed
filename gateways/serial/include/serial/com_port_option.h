// The server side of the telnet COM-PORT-OPTION (RFC 2217, option 44): each
// command a client sends becomes serial requests on the port, and its answer
// (the command code plus 100) carries the value in force afterwards, read
// back from the port, even when the request asked for something the port
// refused or a value out of range.
//
// Commands handled here, by code: 0 SIGNATURE (an empty one asks for ours),
// 1 SET-BAUDRATE, 2 SET-DATASIZE, 3 SET-PARITY, 4 SET-STOPSIZE (0 asks),
// 5 SET-CONTROL, 6 NOTIFY-LINESTATE and 7 NOTIFY-MODEMSTATE (asks for the
// state; the line state has data ready, overrun (the port's receive queue
// overran since the last look) and the transmit registers empty), 10 SET-LINESTATE-MASK, 11 SET-MODEMSTATE-MASK, 12 PURGE-DATA.
// FLOWCONTROL-SUSPEND/RESUME (8, 9) concern the stream, not the port: the
// session handles them. Unknown commands, reserved SET-CONTROL values and
// purge values other than 1 to 3 get no answer.
//
// DTR, RTS and BREAK are kept here: the port accepts the requests but cannot
// report the lines, so the gateway answers with what the client last set
// (DTR and RTS on, BREAK off at the start, as a client assumes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "serial/serial_device.h"

namespace serial {

namespace rfc2217 {
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

// One server-to-client command: IAC SB 44 <code> <value, FF doubled> IAC SE.
std::string Frame(uint8_t code, const uint8_t* value, size_t count);
}  // namespace rfc2217

class ComPortOption {
 public:
  explicit ComPortOption(std::string signature) : signature_(std::move(signature)) {}

  // Runs the command `value[0]` with its value `value[1..count)` on the
  // port; returns the answer frames (maybe none). Called on the port's
  // thread only.
  std::string Handle(const uint8_t* value, size_t count, SerialDevice& port);

  // NOTIFY-MODEMSTATE with the port's modem lines ANDed with the mask; sent
  // when the option starts and whenever asked. The port's lines never
  // change (CTS and DSR stay on), so there are no unasked notifications.
  std::string ModemState(SerialDevice& port);

  // NOTIFY-LINESTATE for the port's status when it reports a receive queue
  // overrun and the client's line-state mask asks for overruns; else none.
  std::string Overrun(const SERIAL_STATUS& status) const;
  // Whether the client's line-state mask asks for overruns.
  bool WatchesOverrun() const;

 private:
  std::string BaudRate(const uint8_t* value, size_t count, SerialDevice& port);
  std::string LineControl(uint8_t command, uint8_t value, SerialDevice& port);
  std::string Control(uint8_t value, SerialDevice& port);
  std::string Purge(uint8_t value, SerialDevice& port);
  std::string LineState(SerialDevice& port);
  uint8_t LineStateBits(const SERIAL_STATUS& status) const;
  // The SET-CONTROL answer for outbound or inbound flow control in force.
  uint8_t OutboundFlow(SerialDevice& port);
  uint8_t InboundFlow(SerialDevice& port);
  void SetFlow(uint8_t value, SerialDevice& port);

  std::string signature_;
  uint8_t line_state_mask_ = 0;
  uint8_t modem_state_mask_ = 255;
  bool dtr_ = true;
  bool rts_ = true;
  bool break_ = false;
};

}  // namespace serial
