// Fuzz target of the SLCAN decoder, which both the SLCAN back end (reading
// an adapter) and the buses' SLCAN face (reading a program) use: any byte
// stream, cut into chunks at points the input chooses, is taken apart
// without fault and within its bound, and every frame decoded survives
// being encoded and decoded again unchanged.
#include <wire/slcan_codec.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameFrame(const CANFrame& a, const CANFrame& b) {
  return a.id == b.id && a.extended == b.extended && a.remote == b.remote &&
         a.length == b.length && std::memcmp(a.data, b.data, a.remote ? 0 : a.length) == 0;
}

void CheckRoundTrip(const slcan::Line& line) {
  if (line.kind != slcan::Kind::kFrame) {
    return;
  }
  std::string text = slcan::EncodeFrame(line.frame, line.timestamp);
  text.pop_back();  // the CR
  const slcan::Line back = slcan::Parse(text);
  if (back.kind != slcan::Kind::kFrame || !SameFrame(back.frame, line.frame) ||
      back.timestamp != line.timestamp) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the chunk length, so that lines split anywhere.
  const std::size_t chunk = size == 0 ? 1 : (data[0] % 16) + 1;
  slcan::Decoder decoder;
  const char* text = reinterpret_cast<const char*>(data);
  for (std::size_t at = size == 0 ? 0 : 1; at < size; at += chunk) {
    decoder.Feed(text + at, std::min(chunk, size - at));
    while (const auto line = decoder.Next()) {
      CheckRoundTrip(*line);
    }
    if (decoder.Partial() > slcan::kMaxLine) {
      std::abort();
    }
  }
  CheckRoundTrip(slcan::Parse(std::string_view(text, size)));
  return 0;
}
