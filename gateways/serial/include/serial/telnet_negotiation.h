// The server's side of telnet option negotiation for the RFC 2217 gateway.
//
// At connect the server offers WILL BINARY, SGA, ECHO and COM-PORT-OPTION and
// asks DO BINARY, SGA and COM-PORT-OPTION (pyserial waits for DO 44 before
// it sends a command). Every other option is refused. The rules keep the
// exchange loop-free: a request for the state an option is already in gets
// no answer, an answer to our own offer is not answered again.
//
// WILL ECHO is agreed to (telnet clients then leave echoing to the far
// end), but nothing is echoed: the far end of a serial port is the device.
// The stream is always passed as 8-bit data; BINARY changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace serial {

class TelnetNegotiation {
 public:
  // The offers sent when a client connects.
  std::string Greeting();

  // Answers the client's WILL/WONT/DO/DONT `option`; the reply bytes, maybe
  // none.
  std::string Receive(uint8_t verb, uint8_t option);

  // Whether COM-PORT-OPTION is on in either direction; TakeComPortStart()
  // is true once, the first time it is.
  bool ComPortActive() const;
  bool TakeComPortStart();
  // A COM-PORT-OPTION command came from the client: the option is on for
  // the server's side, whatever the negotiation showed (a client whose
  // request crossed our offer may take the offer as the answer and send
  // none).
  void ComPortCommandSeen();

 private:
  enum class State : uint8_t { kOff, kAsked, kOn };

  std::array<State, 256> ours_{};    // options this server performs (WILL)
  std::array<State, 256> theirs_{};  // options the client performs (DO)
  bool com_port_started_ = false;
};

}  // namespace serial
