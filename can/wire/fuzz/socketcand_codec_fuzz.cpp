// Fuzz target of the socketcand message reader and decoder: any byte stream,
// cut into chunks at points the input chooses, is taken apart without fault,
// and every frame decoded survives being encoded and decoded again unchanged.
#include <wire/socketcand_codec.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameFrame(const CANFrame& a, const CANFrame& b) {
  return a.id == b.id && a.extended == b.extended && a.length == b.length &&
         std::memcmp(a.data, b.data, a.length) == 0;
}

void CheckRoundTrip(const socketcand::Message& m) {
  if (m.verb == socketcand::Verb::kSend) {
    if (!SameFrame(socketcand::Decode(socketcand::EncodeSend(m.frame)).frame, m.frame)) {
      std::abort();
    }
  }
  if (m.verb == socketcand::Verb::kFrame) {
    std::string raw = socketcand::EncodeRawFrame(m.frame, m.time);
    raw.pop_back();  // the newline after the message
    const socketcand::Message back = socketcand::Decode(raw);
    if (!SameFrame(back.frame, m.frame) || back.time.sec != m.time.sec ||
        back.time.usec != m.time.usec) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t chunk = 1 + data[0] % 64;
  socketcand::MessageReader reader;
  for (std::size_t pos = 1; pos < size; pos += chunk) {
    const std::size_t n = size - pos < chunk ? size - pos : chunk;
    reader.Feed(reinterpret_cast<const char*>(data + pos), n);
    while (auto message = reader.Next()) {
      if (message->size() > socketcand::kMaxMessage) {
        std::abort();
      }
      CheckRoundTrip(socketcand::Decode(*message));
    }
  }
  return 0;
}
