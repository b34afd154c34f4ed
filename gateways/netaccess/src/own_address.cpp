// Whether an address is one of this computer's own.
#include <ifaddrs.h>
#include <sys/socket.h>

#include "endpoint.h"
#include "netaccess/client_access.h"

namespace netaccess {

std::optional<bool> IsOwnAddress(const Address& address) {
  if (IsLoopback(address)) {
    return true;
  }
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    return std::nullopt;
  }
  bool own = false;
  // Stops at the first match; entries with no address are skipped, and AddressOf maps IPv4
  // interface addresses so they compare with mapped peers.
  for (const ifaddrs* entry = interfaces; entry != nullptr && !own; entry = entry->ifa_next) {
    if (entry->ifa_addr != nullptr) {
      own = AddressOf(*entry->ifa_addr) == address;
    }
  }
  ::freeifaddrs(interfaces);
  return own;
}

}  // namespace netaccess
