// The benchmark's terminal and RFC 2217 clients.
#include "gateway_bench_clients.h"

#include <arpa/inet.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "serial/telnet_decoder.h"

namespace gateway_bench {
namespace {

// Reads and writes one file descriptor as it stands; subclasses change only the wire form, through
// Encode on the way out and Decode on the way in. The descriptor is -1 when opening or connecting
// failed, which Ok reports as false.
class FdClient : public ByteClient {
 public:
  explicit FdClient(int fd) : fd_(fd) {}
  ~FdClient() override { close(fd_); }
  bool Ok() const override { return fd_ >= 0; }
  // Loops until the whole encoded buffer is out, since write may take only part of it; on an error
  // or a zero-byte write it returns with the rest unsent.
  void Write(const uint8_t* bytes, size_t count) override {
    const std::string wire = Encode(bytes, count);
    for (size_t at = 0; at < wire.size();) {
      const ssize_t sent = write(fd_, wire.data() + at, wire.size() - at);
      if (sent <= 0) {
        return;
      }
      at += static_cast<size_t>(sent);
    }
  }
  // A poll timeout or poll error returns true with nothing appended, so callers see an idle
  // interval; only a failed or zero-length read, the end of the stream, returns false.
  bool Read(std::vector<uint8_t>& out, int ms) override {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
      return true;
    }
    uint8_t buffer[65536];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    Decode(buffer, static_cast<size_t>(got), out);
    return true;
  }

 protected:
  virtual std::string Encode(const uint8_t* bytes, size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), count);
  }
  virtual void Decode(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) {
    out.insert(out.end(), bytes, bytes + count);
  }
  const int fd_;
};

class TelnetClient : public FdClient, private serial::TelnetDecoder::Sink {
 public:
  using FdClient::FdClient;

 private:
  // Doubles each 0xFF so the server reads it as a data byte and not as a telnet IAC; for example
  // the bytes 41 FF go out as 41 FF FF.
  std::string Encode(const uint8_t* bytes, size_t count) override {
    std::string wire;
    for (size_t i = 0; i < count; ++i) {
      wire += static_cast<char>(bytes[i]);
      if (bytes[i] == 0xFF) wire += '\xFF';
    }
    return wire;
  }
  // out_ points at the caller's vector only for this call; the decoder passes payload to Data and
  // drops the server's negotiations, subnegotiations and commands into the empty handlers below.
  void Decode(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) override {
    out_ = &out;
    decoder_.Feed(bytes, count, *this);
  }
  void Data(const uint8_t* bytes, size_t count) override { out_->insert(out_->end(), bytes, bytes + count); }
  void Negotiation(uint8_t, uint8_t) override {}
  void Subnegotiation(uint8_t, const uint8_t*, size_t) override {}
  void Command(uint8_t) override {}

  serial::TelnetDecoder decoder_;
  std::vector<uint8_t>* out_ = nullptr;
};

}  // namespace

std::unique_ptr<ByteClient> OpenTerminal(const std::string& link, unsigned baud) {
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios2 t {};
  if (fd >= 0 && ioctl(fd, TCGETS2, &t) == 0) {
    t.c_iflag = 0;
    t.c_oflag = 0;
    // Keeps only the EXTPROC bit, which clears canonical mode, echo and signal characters, so
    // bytes pass through unchanged.
    t.c_lflag &= EXTPROC;
    // BOTHER makes the driver take c_ispeed and c_ospeed as the literal rate, so any baud rate
    // works and not only the fixed Bxxx values.
    t.c_cflag = (t.c_cflag & ~CBAUD) | BOTHER | CS8 | CREAD | CLOCAL;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    // With VMIN 1 and VTIME 0 a read returns as soon as one byte is there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ioctl(fd, TCSETS2, &t);
  }
  // The client is returned even when open failed; Ok then reports false. A failed TCGETS2 leaves
  // the link with its current settings.
  return std::make_unique<FdClient>(fd);
}

std::unique_ptr<ByteClient> ConnectRfc2217(const std::string& url, unsigned baud) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is the number after the last colon of the URL, and std::stoi throws if it is not one;
  // the host is always 127.0.0.1.
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A send buffer of about what a terminal holds, so that an unpaced writer
  // is held back by the gateway rather than by megabytes of socket buffer.
  const int send_buffer = 64 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  // On a failed connect the descriptor is closed and -1 is handed to the client, so Ok reports
  // false.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  } else {
    const int on = 1;
    // Turns off Nagle's batching so small writes go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Telnet IAC SB, COM-PORT-OPTION (44), SET-BAUDRATE (1), then the rate as four big-endian
    // bytes, then IAC SE; any 0xFF byte in the rate is doubled, so 115200 gives 00 01 C2 00 and
    // 65535 gives 00 00 FF FF FF FF.
    std::string set_baud = "\xFF\xFA\x2C\x01";
    for (int shift = 24; shift >= 0; shift -= 8) {
      set_baud += static_cast<char>(baud >> shift);
      if (((baud >> shift) & 0xFF) == 0xFF) set_baud += '\xFF';
    }
    set_baud += "\xFF\xF0";
    [[maybe_unused]] const ssize_t sent = write(fd, set_baud.data(), set_baud.size());
  }
  return std::make_unique<TelnetClient>(fd);
}

}  // namespace gateway_bench
