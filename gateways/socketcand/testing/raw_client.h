// Test helpers: a TCP connection on the loopback that writes text and reads
// what arrives, with deadlines instead of sleeps; a listener that accepts such
// connections (a scripted server).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace socketcand::test {

class RawClient {
 public:
  // receiveBuffer > 0 sets a small socket receive buffer (a slow reader).
  explicit RawClient(std::uint16_t port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Takes an accepted socket.
  static std::unique_ptr<RawClient> Adopt(int fd) {
    return std::unique_ptr<RawClient>(new RawClient(fd, true));
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }

  bool Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads until `wanted` has arrived (counting from the last call's rest),
  // the peer closes, or `ms` pass; returns everything read up to and
  // including `wanted`, keeping the rest for the next call.
  std::string ReadUntil(std::string_view wanted, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (const std::size_t at = pending_.find(wanted); at != std::string::npos) {
        std::string head = pending_.substr(0, at + wanted.size());
        pending_.erase(0, at + wanted.size());
        return head;
      }
      if (!Fill(deadline)) {
        std::string all;
        all.swap(pending_);
        return all;
      }
    }
  }

  // Everything that arrives within `ms`.
  std::string ReadFor(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Fill(deadline)) {
    }
    std::string all;
    all.swap(pending_);
    return all;
  }

  // Whether the peer closes the connection within `ms`.
  bool ClosedByPeer(int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Fill(deadline)) {
    }
    return closed_;
  }

 private:
  RawClient(int fd, bool connected) : fd_(fd), connected_(connected) {}

  // Reads once; false at the deadline or when the peer has closed.
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (closed_ || left.count() <= 0) {
      return false;
    }
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t Port() const { return port_; }
  // The next connection, or null after `ms`.
  std::unique_ptr<RawClient> Accept(int ms = 5000) {
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, ms) <= 0) {
      return nullptr;
    }
    return RawClient::Adopt(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace socketcand::test
