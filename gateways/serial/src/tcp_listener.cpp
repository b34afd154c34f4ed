// Binding, listening and accepting, IPv4 or IPv6.
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/published_ports.h"
#include "netaccess/client_access.h"

namespace serial {
namespace {

// The socket address for a numeric address and port; its length, 0 if the
// address is not numeric.
socklen_t Address(const std::string& text, int port, sockaddr_storage& storage) {
  // Zeroing leaves the IPv6 flow and scope fields at 0. IPv4 is tried first, so "::1" fails it and
  // parses as IPv6, while a host name matches neither.
  storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof(sockaddr_in6);
  }
  return 0;
}

// This reports the port the kernel picked, so asking for port 0 still gives a real number.
int BoundPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  if (storage.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

}  // namespace

// error must be non-null: every failure writes through it.
std::unique_ptr<TcpListener> TcpListener::Open(const std::string& address, int port,
                                               std::string* error) {
  sockaddr_storage storage;
  const socklen_t length = Address(address, port, storage);
  if (length == 0) {
    *error = "not a numeric address: " + address;
    return nullptr;
  }
  // The socket is non-blocking, so Accept returns -1 instead of waiting when no client is queued.
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  const int on = 1;
  // SO_REUSEADDR lets a restart bind while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 4) != 0) {
    *error = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  // The stored port is the bound one, not the requested one, so Url shows the real port.
  return std::unique_ptr<TcpListener>(new TcpListener(fd, address, BoundPort(fd)));
}

TcpListener::~TcpListener() { close(fd_); }

std::string TcpListener::Url() const { return Rfc2217Url(address_, port_); }

int TcpListener::Accept(netaccess::AcceptReserve& reserve, bool& shed) {
  const int fd = reserve.Accept(fd_, SOCK_CLOEXEC | SOCK_NONBLOCK, shed);
  if (fd >= 0) {
    const int on = 1;
    // Disabling Nagle sends short telnet replies without waiting for an acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    netaccess::KeepAlive(fd);
  }
  return fd;
}

}  // namespace serial
