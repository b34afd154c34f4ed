// The pseudo-terminal's side of a session. The master is in packet mode
// with EXTPROC set, so each read is one packet: status byte 0 and the
// program's bytes, or a lone status byte saying what the program did to the
// terminal: new attributes (tcsetattr), or its input or output flushed
// (tcflush). They become the serial settings and purges of the port.
// A terminal has no way to send a break that reaches the master.
//
// With EXTPROC the terminal layer leaves XON/XOFF to the master, so the
// port does it: the terminal's IXON sets the port's automatic transmit
// control (the driver stops the port's output at an XOFF from the bus and
// takes the XOFF and XON out of the stream). While the port's output is held
// so, the gateway stops the terminal's output too (TCOOFF on the slave),
// so that the program's writes block and its write timeouts run, as on a
// serial port; an XON, or the end of the session, starts it again. The
// port's status is watched for that hold only while the terminal's IXON is
// set or the output is held.
#pragma once

#include "client_protocol.h"

namespace serial {

class TerminalProtocol : public ClientProtocol {
 public:
  // `master` is the session's descriptor of the master, used to read the
  // terminal's attributes when they change.
  explicit TerminalProtocol(int master) : master_(master) {}

  void Start(ClientSink& sink) override;
  void FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) override;
  void EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) override;
  bool WatchesStatus() const override { return xon_out_ || output_held_; }
  bool ReadsAhead() const override { return false; }
  std::string PortStatus(const SERIAL_STATUS& status) override;
  void PortClosed() override;

 private:
  void ApplyAttributes(ClientSink& sink);
  void HoldOutput(bool held);

  const int master_;
  bool output_held_ = false;  // port thread only
  bool xon_out_ = false;      // port thread only: IXON in the settings in force
};

}  // namespace serial
