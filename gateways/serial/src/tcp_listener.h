// A listening TCP socket of one RFC 2217 server.
#pragma once

#include <netaccess/accept_reserve.h>

#include <memory>
#include <string>

namespace serial {

class TcpListener {
 public:
  // Listens on the numeric `address` and `port` (0: any free port); null
  // with the reason in `error`.
  static std::unique_ptr<TcpListener> Open(const std::string& address, int port,
                                           std::string* error);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int Descriptor() const { return fd_; }
  // "rfc2217://127.0.0.1:22005" (IPv6 addresses in brackets).
  std::string Url() const;
  // The next waiting connection (non-blocking, close-on-exec, no Nagle
  // delay, kept alive: netaccess::KeepAlive), or -1; `shed` is set when the
  // process was out of descriptors and `reserve` turned the client away.
  int Accept(netaccess::AcceptReserve& reserve, bool& shed);

 private:
  TcpListener(int fd, std::string address, int port)
      : fd_(fd), address_(std::move(address)), port_(port) {}

  const int fd_;
  const std::string address_;
  const int port_;
};

}  // namespace serial
