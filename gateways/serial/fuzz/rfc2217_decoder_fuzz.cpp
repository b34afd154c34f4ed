// Fuzz target: untrusted bytes from an RFC 2217 client through the telnet
// decoder, the option negotiation and the COM-PORT-OPTION commands on a
// stand-in port, with overrun notifications under the line-state mask the
// input sets. The input is fed in pieces cut at its own first byte, so
// sequences split across reads are covered. Every answer must be a whole
// frame: IAC SB 44 <code> ... IAC SE, with FF doubled inside.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_serial_port.h"
#include "serial/com_port_option.h"
#include "serial/telnet_decoder.h"
#include "serial/telnet_negotiation.h"

namespace {

using namespace serial;

void CheckFrame(const std::string& frame) {
  if (frame.empty()) {
    return;
  }
  if (frame.size() < 6 || static_cast<uint8_t>(frame[0]) != telnet::kIac ||
      static_cast<uint8_t>(frame[frame.size() - 2]) != telnet::kIac ||
      static_cast<uint8_t>(frame.back()) != telnet::kSe) {
    std::abort();
  }
  for (size_t i = 2; i + 2 < frame.size(); ++i) {
    if (static_cast<uint8_t>(frame[i]) == telnet::kIac &&
        static_cast<uint8_t>(frame[++i]) != telnet::kIac) {
      std::abort();  // an undoubled FF inside the frame
    }
  }
}

class Server : public TelnetDecoder::Sink {
 public:
  void Data(const uint8_t*, size_t count) override { data += count; }
  void Negotiation(uint8_t verb, uint8_t option) override {
    negotiation.Receive(verb, option);
    if (negotiation.TakeComPortStart()) {
      CheckFrame(option_.ModemState(port));
    }
  }
  void Subnegotiation(uint8_t option, const uint8_t* value, size_t count) override {
    if (count > TelnetDecoder::kMaxValue) {
      std::abort();
    }
    if (option == telnet::kComPortOption) {
      negotiation.ComPortCommandSeen();
      if (negotiation.TakeComPortStart()) {
        CheckFrame(option_.ModemState(port));
      }
      CheckFrame(option_.Handle(value, count, port));
      // An overrun notification under whatever mask the input set.
      port.status.Errors = count % 2 == 0 ? SERIAL_ERROR_QUEUEOVERRUN : 0;
      CheckFrame(option_.Overrun(port.status));
    }
  }
  void Command(uint8_t) override {}

  size_t data = 0;
  TelnetNegotiation negotiation;
  serial::testing::FakeSerialPort port;

 private:
  ComPortOption option_{"Lorvik COM5"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Server server;
  server.negotiation.Greeting();
  TelnetDecoder decoder;
  const size_t piece = size > 0 ? data[0] % 17 + 1 : 1;
  for (size_t at = 0; at < size; at += piece) {
    decoder.Feed(data + at, std::min(piece, size - at), server);
    server.port.log.clear();
  }
  return 0;
}
