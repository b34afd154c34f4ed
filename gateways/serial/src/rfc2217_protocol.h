// The RFC 2217 side of a session: telnet decoding and negotiation on the
// client thread; COM-PORT-OPTION commands run as port work, in order with
// the data, on the port thread. FLOWCONTROL-SUSPEND/RESUME stop and resume
// what is sent to the client; PURGE-DATA also discards what the gateway
// still holds in that direction. Port data goes out with FF doubled. A
// receive queue overrun of the port is notified (NOTIFY-LINESTATE) when the
// client's line-state mask asks for it (the port's status is watched only
// then). The modem state is sent once the
// COM-PORT-OPTION is on, by negotiation or by the client's first command.
#pragma once

#include <string>

#include "client_protocol.h"
#include "serial/com_port_option.h"
#include "serial/telnet_decoder.h"
#include "serial/telnet_negotiation.h"

namespace serial {

class Rfc2217Protocol : public ClientProtocol, private TelnetDecoder::Sink {
 public:
  explicit Rfc2217Protocol(std::string signature) : option_(std::move(signature)) {}

  void Start(ClientSink& sink) override;
  void FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) override;
  void EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) override;
  bool WatchesStatus() const override { return option_.WatchesOverrun(); }
  bool ReadsAhead() const override { return true; }
  std::string PortStatus(const SERIAL_STATUS& status) override;

 private:
  void Data(const uint8_t* bytes, size_t count) override;
  void Negotiation(uint8_t verb, uint8_t option) override;
  void Subnegotiation(uint8_t option, const uint8_t* value, size_t count) override;
  void Command(uint8_t command) override;
  void StartComPortOnce();

  TelnetDecoder decoder_;
  TelnetNegotiation negotiation_;
  ComPortOption option_;   // port thread only
  ClientSink* sink_ = nullptr;  // during FromClient
};

}  // namespace serial
