// Socket addresses as mapped IPv6 addresses, and their text.
#include "endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace netaccess {
namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address: ten zero bytes, then two 0xff bytes.
constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

Address Mapped(const in_addr& v4) {
  Address address{};
  std::memcpy(address.data(), kMappedPrefix, sizeof kMappedPrefix);
  std::memcpy(address.data() + 12, &v4, 4);
  return address;
}

// Both families end as one 16-byte form, with the port in host order; any other family gives
// nothing.
std::optional<Endpoint> FromStorage(const sockaddr_storage& storage) {
  Endpoint endpoint;
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    endpoint.address = Mapped(v4.sin_addr);
    endpoint.port = ntohs(v4.sin_port);
    return endpoint;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    std::memcpy(endpoint.address.data(), &v6.sin6_addr, 16);
    endpoint.port = ntohs(v6.sin6_port);
    return endpoint;
  }
  return std::nullopt;
}

// One end of the socket, by getpeername or getsockname.
std::optional<Endpoint> End(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // A socket with no peer makes getpeername fail, which gives nothing rather than an address.
  if (name(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return std::nullopt;
  }
  return FromStorage(storage);
}

}  // namespace

std::optional<Endpoint> PeerEndpoint(int fd) { return End(fd, ::getpeername); }

std::optional<Endpoint> LocalEndpoint(int fd) { return End(fd, ::getsockname); }

std::optional<Address> AddressOf(const sockaddr& address) {
  sockaddr_storage storage{};
  // Copies only as many bytes as the family's own struct has; for any other family nothing is
  // copied, and the zeroed storage's family then matches neither, so the result is nothing.
  const size_t size = address.sa_family == AF_INET    ? sizeof(sockaddr_in)
                      : address.sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                      : 0;
  std::memcpy(&storage, &address, size);
  const std::optional<Endpoint> endpoint = FromStorage(storage);
  return endpoint ? std::optional<Address>(endpoint->address) : std::nullopt;
}

bool IsMapped(const Address& address) {
  return std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), address.begin());
}

bool IsLoopback(const Address& address) {
  if (IsMapped(address)) {
    return address[12] == 127;
  }
  static constexpr Address kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return address == kLoopback6;
}

std::string EndpointText(const Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN] = "?";
  const std::string port = ":" + std::to_string(endpoint.port);
  if (IsMapped(endpoint.address)) {
    inet_ntop(AF_INET, endpoint.address.data() + 12, text, sizeof text);
    return text + port;
  }
  inet_ntop(AF_INET6, endpoint.address.data(), text, sizeof text);
  return "[" + std::string(text) + "]" + port;
}

std::optional<Address> ParseAddress(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return Mapped(v4);
  }
  Address address{};
  if (inet_pton(AF_INET6, text.c_str(), address.data()) == 1) {
    return address;
  }
  return std::nullopt;
}

}  // namespace netaccess
