// Serial settings that a program sets on the pseudo-terminal (tcsetattr, as
// pyserial, picocom and socat do) and the serial requests they become.
//
//   terminal                       port
//   output speed (any rate)        IOCTL_SERIAL_SET_BAUD_RATE; speed 0 (B0,
//                                  "hang up") clears DTR instead, the next
//                                  non-zero speed sets it again
//   CSIZE CS5..CS8                 WordLength 5..8
//   PARENB, PARODD, CMSPAR         Parity none, odd, even, mark, space
//   CSTOPB                         StopBits 2, else 1
//   CRTSCTS                        CTS handshake out, RTS handshake in
//   IXOFF, VSTART/VSTOP            automatic XON/XOFF in, the two
//                                  characters (kept when they are equal)
//   IXON                           nothing: the gateway holds the output at
//                                  an XOFF itself (see TerminalProtocol)
#pragma once

#include <cstdint>

#include "serial/serial_device.h"

namespace serial {

// The fields of a terminal's attributes the gateway reads.
struct TerminalAttributes {
  uint32_t iflag = 0;
  uint32_t cflag = 0;
  uint32_t lflag = 0;
  uint32_t output_speed = 0;  // bits per second, any value (BOTHER included)
  uint8_t start_char = 0x11;  // VSTART
  uint8_t stop_char = 0x13;   // VSTOP

  bool operator==(const TerminalAttributes&) const = default;
};

struct SerialSettings {
  ULONG baud = 9600;
  bool hang_up = false;  // speed 0
  SERIAL_LINE_CONTROL line{STOP_BITS_1, NO_PARITY, 8};
  bool hardware_flow = false;
  bool xon_out = false;
  bool xon_in = false;
  UCHAR xon = 0x11;
  UCHAR xoff = 0x13;
};

SerialSettings SerialFromTerminal(const TerminalAttributes& attributes);

// Sends the settings to the port as serial requests, keeping the handflow
// bits that terminals cannot express. The port's automatic transmit control
// is turned off whatever `xon_out` says.
void ApplySerialSettings(const SerialSettings& settings, SerialDevice& port);

// The attributes of the terminal behind `fd` (a master reads its slave's);
// false when it is no terminal.
bool ReadTerminalAttributes(int fd, TerminalAttributes& attributes);

// Raw 8N1 at `baud`, no echo, no line editing, with EXTPROC set so that each
// later tcsetattr of the program is reported to the master in packet mode.
bool MakeTerminalRaw(int fd, uint32_t baud);

// Sets or clears EXTPROC, keeping the rest of the attributes. Without it the
// terminal layer does the program's IXON itself (an XOFF stops its output,
// and tcflow's START and STOP still go out), but tcsetattr is no longer
// reported to the master.
bool SetExternalProcessing(int fd, bool on);

}  // namespace serial
