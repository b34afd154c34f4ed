// Fuzz target: any text as dev/ports. Every port read back has a COM number
// in range and fields without line breaks.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "serial/published_ports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const serial::PortInfo& port : serial::ParsePublishedPorts(text)) {
    if (port.com < 1 || port.com > 2048 || port.link.find('\n') != std::string::npos ||
        port.url.find('\n') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
