// The pseudo-terminal's side of a session. The master is in packet mode
// with EXTPROC set, so each read is one packet: status byte 0 and the
// program's bytes, or a lone status byte saying what the program did to the
// terminal: new attributes (tcsetattr), or its input or output flushed
// (tcflush). They become the serial settings and purges of the port.
// A terminal has no way to send a break that reaches the master.
//
// XON/XOFF as on a serial port. While the program's IXON is set, EXTPROC
// is cleared, so that the terminal layer does the flow control itself: an
// XOFF among the port's bytes stops the program's output (its writes block
// and their timeouts run) and an XON starts it, neither reaching the
// program, while tcflow's START and STOP still go out (a terminal stopped
// with TCOOFF would drop them). Without EXTPROC tcsetattr is no longer
// reported, so the attributes are looked at every kAttributeInterval
// instead. The gateway holds the data on its way to the port at the same
// XOFF. With IXON or IXOFF the program's START and STOP go to the port ahead
// of its data and also while the output is held, so the XON that ends a
// hold gets out. The port's automatic transmit control stays off: the
// driver would hold those characters behind the data.
#pragma once

#include <chrono>

#include "client_protocol.h"
#include "serial/terminal_settings.h"

namespace serial {

class TerminalProtocol : public ClientProtocol {
 public:
  static constexpr std::chrono::milliseconds kAttributeInterval{20};

  // `master` is the session's descriptor of the master, used to read the
  // terminal's attributes when they change.
  explicit TerminalProtocol(int master) : master_(master) {}

  void Start(ClientSink& sink) override;
  void FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) override;
  int IdleMs() const override;
  void Idle(ClientSink& sink) override;
  void EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) override;
  bool WatchesStatus() const override { return false; }
  bool ReadsAhead() const override { return false; }
  std::string PortStatus(const SERIAL_STATUS&) override { return {}; }
  bool HoldsOutput() const override { return output_held_; }
  void PortClosed() override;

 private:
  void ApplyAttributes(ClientSink& sink);
  void ProgramBytes(const uint8_t* bytes, size_t count, ClientSink& sink);

  const int master_;
  // Client thread: the attributes last applied, and whether START and STOP
  // are flow control (IXON or IXOFF).
  TerminalAttributes applied_;
  bool flow_chars_ = false;
  // Port thread: IXON in the settings in force, its characters, the hold.
  bool xon_out_ = false;
  uint8_t xon_ = 0x11;
  uint8_t xoff_ = 0x13;
  bool output_held_ = false;
};

}  // namespace serial
