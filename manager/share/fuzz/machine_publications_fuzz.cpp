// Fuzz target of the manager's reader of the machine's publications: any
// text as dev/ports, dev/buses, a Buses setting and an address is read
// without fault, and every port read back is within the COM range.
#include <share/machine_publications.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const name_share::PublishedPort& port : name_share::ParsePublishedPorts(text)) {
    if (port.com < 1 || port.com > 2048) std::abort();
  }
  for (const name_share::PublishedBus& bus : name_share::ParsePublishedBuses(text)) {
    if (bus.name.empty() || bus.link.empty()) std::abort();
  }
  name_share::ParseBusNames(text);
  name_share::IsLoopbackHost(name_share::HostOf(text));
  return 0;
}
