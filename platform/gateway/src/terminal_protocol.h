// The pseudo-terminal's side of a session. The master is in packet mode
// with EXTPROC set, so each read is one packet: status byte 0 and the
// program's bytes, or a lone status byte saying what the program did to the
// terminal: new attributes (tcsetattr), or its input or output flushed
// (tcflush). They become the serial settings and purges of the port.
// A terminal has no way to send a break that reaches the master.
#pragma once

#include "client_protocol.h"

namespace gateway {

class TerminalProtocol : public ClientProtocol {
 public:
  // `master` is the session's descriptor of the master, used to read the
  // terminal's attributes when they change.
  explicit TerminalProtocol(int master) : master_(master) {}

  void Start(ClientSink& sink) override;
  void FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) override;
  void EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) override;

 private:
  void ApplyAttributes(ClientSink& sink);

  const int master_;
};

}  // namespace gateway
