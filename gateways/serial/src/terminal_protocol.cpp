// Terminal packets to port data, settings and purges; the port's XOFF hold
// on the slave.
#include "terminal_protocol.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serial/terminal_settings.h"

namespace serial {
namespace {

PortWork Purge(ULONG flags) {
  return [flags](SerialDevice& port) {
    port.Set(IOCTL_SERIAL_PURGE, flags);
    return std::string();
  };
}

}  // namespace

void TerminalProtocol::Start(ClientSink& sink) { ApplyAttributes(sink); }

void TerminalProtocol::ApplyAttributes(ClientSink& sink) {
  TerminalAttributes attributes;
  if (!ReadTerminalAttributes(master_, attributes)) {
    return;
  }
  const SerialSettings settings = SerialFromTerminal(attributes);
  sink.Work([this, settings](SerialDevice& port) {
    ApplySerialSettings(settings, port);
    xon_out_ = settings.xon_out;
    return std::string();
  });
}

void TerminalProtocol::FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) {
  if (count == 0) {
    return;
  }
  const uint8_t status = bytes[0];
  if (status == TIOCPKT_DATA) {
    sink.ToPort(bytes + 1, count - 1);
    return;
  }
  if (status & TIOCPKT_FLUSHREAD) {
    sink.DropToClient();
    sink.Work(Purge(SERIAL_PURGE_RXABORT | SERIAL_PURGE_RXCLEAR));
  }
  if (status & TIOCPKT_FLUSHWRITE) {
    sink.DropToPort();
    sink.Work(Purge(SERIAL_PURGE_TXABORT | SERIAL_PURGE_TXCLEAR));
  }
  if (status & TIOCPKT_IOCTL) {
    ApplyAttributes(sink);
  }
}

void TerminalProtocol::EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) {
  out.append(reinterpret_cast<const char*>(bytes), count);
}

std::string TerminalProtocol::PortStatus(const SERIAL_STATUS& status) {
  HoldOutput((status.HoldReasons & SERIAL_TX_WAITING_FOR_XON) != 0);
  return {};
}

void TerminalProtocol::PortClosed() { HoldOutput(false); }

// Stops or starts the slave's output through a descriptor of our own: the
// master has no request that reaches the slave's flow state.
void TerminalProtocol::HoldOutput(bool held) {
  if (held == output_held_) {
    return;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    return;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    return;
  }
  if (tcflow(slave, held ? TCOOFF : TCOON) == 0) {
    output_held_ = held;
  }
  close(slave);
}

}  // namespace serial
