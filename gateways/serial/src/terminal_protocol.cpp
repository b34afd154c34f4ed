// Terminal packets to port data, settings and purges; XON/XOFF.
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
  const bool terminal_flow = (attributes.iflag & IXON) != 0;
  if (((attributes.lflag & EXTPROC) != 0) == terminal_flow) {
    SetExternalProcessing(master_, !terminal_flow);
    ReadTerminalAttributes(master_, attributes);
  }
  applied_ = attributes;
  const SerialSettings settings = SerialFromTerminal(attributes);
  flow_chars_ = settings.xon_out || settings.xon_in;
  sink.Work([this, settings](SerialDevice& port) {
    ApplySerialSettings(settings, port);
    xon_out_ = settings.xon_out;
    xon_ = settings.xon;
    xoff_ = settings.xoff;
    output_held_ = output_held_ && xon_out_;
    return std::string();
  });
}

void TerminalProtocol::FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) {
  if (count == 0) {
    return;
  }
  const uint8_t status = bytes[0];
  if (status == TIOCPKT_DATA) {
    ProgramBytes(bytes + 1, count - 1, sink);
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
  if (status & (TIOCPKT_IOCTL | TIOCPKT_DOSTOP | TIOCPKT_NOSTOP)) {
    ApplyAttributes(sink);
  }
}

int TerminalProtocol::IdleMs() const {
  return (applied_.lflag & EXTPROC) != 0 ? -1 : static_cast<int>(kAttributeInterval.count());
}

// Without EXTPROC nothing reports a tcsetattr: the attributes are compared.
void TerminalProtocol::Idle(ClientSink& sink) {
  TerminalAttributes now;
  if (ReadTerminalAttributes(master_, now) && !(now == applied_)) {
    ApplyAttributes(sink);
  }
}

// The program's bytes for the port, its START and STOP apart when they are
// flow control.
void TerminalProtocol::ProgramBytes(const uint8_t* bytes, size_t count, ClientSink& sink) {
  if (!flow_chars_) {
    sink.ToPort(bytes, count);
    return;
  }
  size_t run = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != applied_.start_char && bytes[i] != applied_.stop_char) {
      continue;
    }
    if (i > run) {
      sink.ToPort(bytes + run, i - run);
    }
    sink.Immediate(bytes[i]);
    run = i + 1;
  }
  if (count > run) {
    sink.ToPort(bytes + run, count - run);
  }
}

// Port bytes for the program, whole: with IXON the terminal layer takes the
// XOFF and XON out and stops or starts the program's output; the gateway
// holds its own queue to the port alike.
void TerminalProtocol::EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) {
  out.append(reinterpret_cast<const char*>(bytes), count);
  if (!xon_out_) {
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == xoff_) {
      output_held_ = true;
    } else if (bytes[i] == xon_) {
      output_held_ = false;
    }
  }
}

// A terminal stopped by the last XOFF is started again for the next program.
void TerminalProtocol::PortClosed() {
  if (output_held_) {
    [[maybe_unused]] const ssize_t written = write(master_, &xon_, 1);
    output_held_ = false;
  }
}

}  // namespace serial
