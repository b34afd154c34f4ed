// Terminal flags to serial settings, and the settings as serial requests.
#include "serial/terminal_settings.h"

#include <termios.h>

namespace serial {

// An output speed of zero means hang up, as with B0; any size other than CS5 to CS7 counts as 8
// bits.
SerialSettings SerialFromTerminal(const TerminalAttributes& attributes) {
  SerialSettings settings;
  const uint32_t cflag = attributes.cflag;
  settings.hang_up = attributes.output_speed == 0;
  settings.baud = attributes.output_speed;
  switch (cflag & CSIZE) {
    case CS5: settings.line.WordLength = 5; break;
    case CS6: settings.line.WordLength = 6; break;
    case CS7: settings.line.WordLength = 7; break;
    default: settings.line.WordLength = 8; break;
  }
  if ((cflag & PARENB) == 0) {
    settings.line.Parity = NO_PARITY;
  } else if (cflag & CMSPAR) {
    settings.line.Parity = (cflag & PARODD) ? MARK_PARITY : SPACE_PARITY;
  } else {
    settings.line.Parity = (cflag & PARODD) ? ODD_PARITY : EVEN_PARITY;
  }
  settings.line.StopBits = (cflag & CSTOPB) ? STOP_BITS_2 : STOP_BITS_1;
  settings.hardware_flow = (cflag & CRTSCTS) != 0;
  settings.xon_out = (attributes.iflag & IXON) != 0;
  settings.xon_in = (attributes.iflag & IXOFF) != 0;
  settings.xon = attributes.start_char;
  settings.xoff = attributes.stop_char;
  return settings;
}

void ApplySerialSettings(const SerialSettings& settings, SerialDevice& port) {
  // Hanging up only drops DTR and leaves the baud rate as it was; otherwise the rate is set before
  // DTR is raised.
  if (settings.hang_up) {
    port.Do(IOCTL_SERIAL_CLR_DTR);
  } else {
    port.Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{settings.baud});
    port.Do(IOCTL_SERIAL_SET_DTR);
  }
  port.Set(IOCTL_SERIAL_SET_LINE_CONTROL, settings.line);
  SERIAL_CHARS chars{};
  // Equal XON and XOFF characters are skipped, and the port's record is read first so its other
  // special characters are kept.
  if (settings.xon != settings.xoff && port.Get(IOCTL_SERIAL_GET_CHARS, chars)) {
    chars.XonChar = settings.xon;
    chars.XoffChar = settings.xoff;
    port.Set(IOCTL_SERIAL_SET_CHARS, chars);
  }
  SERIAL_HANDFLOW flow{};
  // If the handflow cannot be read, no handflow is set at all.
  if (!port.Get(IOCTL_SERIAL_GET_HANDFLOW, flow)) {
    return;
  }
  // The DTR field and the DSR and DCD handshakes are cleared here; DTR stays under control unless
  // hanging up, and the CTS handshake follows hardware flow.
  flow.ControlHandShake &= ~(SERIAL_DTR_MASK | SERIAL_CTS_HANDSHAKE | SERIAL_DSR_HANDSHAKE |
                             SERIAL_DCD_HANDSHAKE);
  flow.ControlHandShake |= settings.hang_up ? 0 : SERIAL_DTR_CONTROL;
  flow.ControlHandShake |= settings.hardware_flow ? SERIAL_CTS_HANDSHAKE : 0;
  // Automatic transmit is cleared; automatic receive follows IXOFF, and RTS is a handshake with
  // hardware flow, otherwise plain RTS control.
  flow.FlowReplace &= ~(SERIAL_RTS_MASK | SERIAL_AUTO_TRANSMIT | SERIAL_AUTO_RECEIVE);
  flow.FlowReplace |= settings.hardware_flow ? SERIAL_RTS_HANDSHAKE : SERIAL_RTS_CONTROL;
  flow.FlowReplace |= settings.xon_in ? SERIAL_AUTO_RECEIVE : 0;
  port.Set(IOCTL_SERIAL_SET_HANDFLOW, flow);
}

}  // namespace serial
