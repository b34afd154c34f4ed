// Terminal attributes to serial settings, and the requests they become.
#include <gtest/gtest.h>
#include <termios.h>

#include "fake_serial_port.h"
#include "serial/terminal_settings.h"

namespace serial {
namespace {

// One table row: the terminal's control flags, input flags and output speed, and the line control,
// flow and hang-up that SerialFromTerminal is expected to give for them.
struct MappingCase {
  uint32_t cflag;
  uint32_t iflag;
  uint32_t speed;
  SERIAL_LINE_CONTROL line;
  bool hardware_flow, xon_out, xon_in, hang_up;
};

// The rows cover each parity: none, even, odd, mark (PARODD with CMSPAR) and space (CMSPAR without
// PARODD). They also cover word lengths 5 to 8, two stop bits from CSTOPB, CRTSCTS as hardware
// flow, IXON as xon_out and IXOFF as xon_in. Speed 0 gives hang_up and a baud of 0.
TEST(TerminalSettings, FlagsMapToLineControlFlowAndSpeed) {
  const MappingCase cases[] = {
      {CS8, 0, 9600, {STOP_BITS_1, NO_PARITY, 8}, false, false, false, false},
      {CS7 | PARENB, 0, 57600, {STOP_BITS_1, EVEN_PARITY, 7}, false, false, false, false},
      {CS5 | PARENB | PARODD | CSTOPB, 0, 1200, {STOP_BITS_2, ODD_PARITY, 5}, false, false, false,
       false},
      {CS6 | PARENB | PARODD | CMSPAR, 0, 300, {STOP_BITS_1, MARK_PARITY, 6}, false, false, false,
       false},
      {CS8 | PARENB | CMSPAR | CRTSCTS, IXON | IXOFF, 250000, {STOP_BITS_1, SPACE_PARITY, 8}, true,
       true, true, false},
      {CS8, IXON, 0, {STOP_BITS_1, NO_PARITY, 8}, false, true, false, true},
  };
  for (const MappingCase& c : cases) {
    TerminalAttributes attributes;
    attributes.cflag = c.cflag;
    attributes.iflag = c.iflag;
    attributes.output_speed = c.speed;
    const SerialSettings settings = SerialFromTerminal(attributes);
    // Every row has a different speed, so tracing it names the row that failed.
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(settings.baud, c.speed);
    EXPECT_EQ(settings.line.StopBits, c.line.StopBits);
    EXPECT_EQ(settings.line.Parity, c.line.Parity);
    EXPECT_EQ(settings.line.WordLength, c.line.WordLength);
    EXPECT_EQ(settings.hardware_flow, c.hardware_flow);
    EXPECT_EQ(settings.xon_out, c.xon_out);
    EXPECT_EQ(settings.xon_in, c.xon_in);
    EXPECT_EQ(settings.hang_up, c.hang_up);
  }
}

TEST(TerminalSettings, ApplyingSetsThePortAndKeepsWhatTerminalsCannotSay) {
  testing::FakeSerialPort port;
  // Terminal attributes cannot express DSR sensitivity, so applying the settings must keep this
  // bit set in ControlHandShake.
  port.flow.ControlHandShake |= SERIAL_DSR_SENSITIVITY;
  SerialSettings settings;
  settings.baud = 115200;
  settings.hardware_flow = true;
  settings.xon_in = true;
  settings.xon = 0x01;
  settings.xoff = 0x02;
  ApplySerialSettings(settings, port);
  EXPECT_EQ(port.baud.BaudRate, 115200u);
  // Hardware flow appears twice, as the CTS handshake here and as the RTS handshake in
  // FlowReplace. xon_in becomes SERIAL_AUTO_RECEIVE, and xon_out stays off.
  EXPECT_EQ(port.flow.ControlHandShake,
            SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE | SERIAL_DSR_SENSITIVITY);
  EXPECT_EQ(port.flow.FlowReplace, SERIAL_RTS_HANDSHAKE | SERIAL_AUTO_RECEIVE);
  EXPECT_EQ(port.chars.XonChar, 0x01);
  EXPECT_EQ(port.chars.XoffChar, 0x02);

  // Speed 0 hangs up: DTR goes, the baud rate stays; equal characters are
  // not sent (the port refuses them).
  settings.hang_up = true;
  // The XON and XOFF characters are now equal, so the characters request should be left out.
  settings.xoff = settings.xon;
  // The log is cleared so the counts below see only the second apply.
  port.log.clear();
  ApplySerialSettings(settings, port);
  EXPECT_EQ(port.baud.BaudRate, 115200u);
  EXPECT_EQ(port.flow.ControlHandShake & SERIAL_DTR_MASK, 0u);
  EXPECT_EQ(std::count(port.log.begin(), port.log.end(), IOCTL_SERIAL_CLR_DTR), 1);
  EXPECT_EQ(std::count(port.log.begin(), port.log.end(), IOCTL_SERIAL_SET_CHARS), 0);
}

}  // namespace
}  // namespace serial
