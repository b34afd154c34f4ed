// Telnet input to port data and port work; FF doubling on the way out.
#include "rfc2217_protocol.h"

#include <vector>

namespace serial {

void Rfc2217Protocol::Start(ClientSink& sink) { sink.Reply(negotiation_.Greeting()); }

void Rfc2217Protocol::FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) {
  sink_ = &sink;
  decoder_.Feed(bytes, count, *this);
  sink_ = nullptr;
}

void Rfc2217Protocol::EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) {
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) {
    out += static_cast<char>(bytes[i]);
    if (bytes[i] == telnet::kIac) {
      out += static_cast<char>(telnet::kIac);
    }
  }
}

std::string Rfc2217Protocol::PortStatus(const SERIAL_STATUS& status) {
  return option_.Overrun(status);
}

void Rfc2217Protocol::Data(const uint8_t* bytes, size_t count) { sink_->ToPort(bytes, count); }

void Rfc2217Protocol::Negotiation(uint8_t verb, uint8_t option) {
  std::string reply = negotiation_.Receive(verb, option);
  if (!reply.empty()) {
    sink_->Reply(std::move(reply));
  }
  StartComPortOnce();
}

void Rfc2217Protocol::StartComPortOnce() {
  if (negotiation_.TakeComPortStart()) {
    sink_->Work([this](SerialDevice& port) { return option_.ModemState(port); });
  }
}

void Rfc2217Protocol::Subnegotiation(uint8_t option, const uint8_t* value, size_t count) {
  if (option != telnet::kComPortOption || count == 0) {
    return;
  }
  // A client that took our offer without answering it (pyserial, when the
  // offer crosses its own request) shows by its command that the option is on.
  negotiation_.ComPortCommandSeen();
  StartComPortOnce();
  const uint8_t command = value[0];
  if (command == rfc2217::kFlowControlSuspend || command == rfc2217::kFlowControlResume) {
    sink_->Suspend(command == rfc2217::kFlowControlSuspend);
    return;
  }
  if (command == rfc2217::kPurgeData && count > 1) {
    if (value[1] == 1 || value[1] == 3) {
      sink_->DropToClient();
    }
    if (value[1] == 2 || value[1] == 3) {
      sink_->DropToPort();
    }
  }
  sink_->Work([this, copy = std::vector<uint8_t>(value, value + count)](SerialDevice& port) {
    return option_.Handle(copy.data(), copy.size(), port);
  });
}

// NOP, BRK and the other one-byte commands change nothing on the port.
void Rfc2217Protocol::Command(uint8_t) {}

}  // namespace serial
