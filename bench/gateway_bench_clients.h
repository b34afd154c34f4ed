// Clients of the gateway benchmark, in the benchmark's own process: a
// program on the terminal link (raw, any baud rate through termios2) and an
// RFC 2217 client (telnet with FF doubled, the server's frames skipped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gateway_bench {

class ByteClient {
 public:
  virtual ~ByteClient() = default;
  virtual bool Ok() const = 0;
  // Writes everything (blocking).
  virtual void Write(const uint8_t* bytes, size_t count) = 0;
  // Appends what arrives within `ms` (payload only); false at the end.
  virtual bool Read(std::vector<uint8_t>& out, int ms) = 0;
};

// Opens the link raw at `baud`.
std::unique_ptr<ByteClient> OpenTerminal(const std::string& link, unsigned baud);
// Connects to rfc2217://127.0.0.1:port and sets `baud`.
std::unique_ptr<ByteClient> ConnectRfc2217(const std::string& url, unsigned baud);

}  // namespace gateway_bench
