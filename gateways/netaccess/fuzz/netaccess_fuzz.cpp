// Fuzz target of the client access's parsers: the input as an AllowedClients
// list of gateways.ini (every range it yields has a prefix within its
// address) and as a line of Linux's socket tables.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "netaccess/client_access.h"
#include "socket_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto ranges = netaccess::ParseAllowList(text)) {
    for (const netaccess::AddressRange& range : *ranges) {
      if (range.prefix < 0 || range.prefix > 128) {
        std::abort();
      }
      if (!range.Contains(range.address)) {
        std::abort();
      }
    }
  }
  netaccess::ParseSocketLine(text);
  return 0;
}
