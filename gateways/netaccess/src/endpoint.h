// The two ends of a TCP connection, each address as an IPv6 address
// (IPv4 ones mapped: ::ffff:a.b.c.d).
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace netaccess {

using Address = std::array<unsigned char, 16>;

struct Endpoint {
  Address address{};
  std::uint16_t port = 0;
};

std::optional<Endpoint> PeerEndpoint(int fd);
std::optional<Endpoint> LocalEndpoint(int fd);

// The address of an AF_INET or AF_INET6 socket address, mapped.
std::optional<Address> AddressOf(const sockaddr& address);

// Whether the address is an IPv4 one (mapped).
bool IsMapped(const Address& address);
bool IsLoopback(const Address& address);
// "127.0.0.1:50122", "[::1]:50122".
std::string EndpointText(const Endpoint& endpoint);
// A numeric IPv4 or IPv6 address, mapped.
std::optional<Address> ParseAddress(const std::string& text);

}  // namespace netaccess
