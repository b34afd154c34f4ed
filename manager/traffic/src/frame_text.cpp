// Texts of a traced frame (see frame_text.h).
#include <traffic/frame_text.h>

#include <cstdio>

namespace name_traffic {

std::string IdText(const orbalink::tap::Entry& entry) {
  char text[16];
  // Extended ids get eight hex digits and standard ones three.
  std::snprintf(text, sizeof text, entry.extended ? "%08lX" : "%03lX",
                static_cast<unsigned long>(entry.id));
  return text;
}

std::string DataHex(const orbalink::tap::Entry& entry) {
  // Remote frames carry no data, so both data texts are empty for them.
  if (entry.remote) return {};
  std::string text;
  for (unsigned i = 0; i < entry.length; ++i) {
    char pair[4];
    // Single spaces separate bytes, none before the first: {0x01, 0xAB} gives "01 AB".
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", entry.data[i]);
    text += pair;
  }
  return text;
}

std::string DataText(const orbalink::tap::Entry& entry) {
  if (entry.remote) return {};
  std::string text;
  for (unsigned i = 0; i < entry.length; ++i) {
    const unsigned char c = entry.data[i];
    // Only printable ASCII 0x20..0x7E is shown; other bytes become '.'.
    text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  return text;
}

std::string TimeText(std::int64_t timeUs, std::int64_t originUs) {
  const std::int64_t us = timeUs - originUs;
  // Sign and magnitude are formatted apart because -500000 us would otherwise print as
  // "0.-500000"; this way it reads "-0.500000".
  const std::int64_t magnitude = us < 0 ? -us : us;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%06lld", us < 0 ? "-" : "",
                static_cast<long long>(magnitude / 1000000),
                static_cast<long long>(magnitude % 1000000));
  return text;
}

}  // namespace name_traffic
