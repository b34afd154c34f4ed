// The kernel's CAN tools as the end-to-end kernel tests use them: candump
// read line by line with a deadline, one-shot runs of cansend, cangen,
// canplayer, ip and slcand, and a raw CAN socket on an interface as a node
// of its bus.
#pragma once

#include <linux/can.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kernel_test {

using std::chrono::seconds;

// One frame of a candump -L line: "(1702459200.123456) vcan0 005#48656C6C6F".
struct LoggedFrame {
  std::string interface;
  canid_t id = 0;  // without flags
  bool extended = false;
  bool remote = false;
  std::string data;
};
std::optional<LoggedFrame> ParseLogLine(const std::string& line);

// Runs a program (found on PATH) to its end; its exit status, -1 if it
// could not run or was killed.
int RunTool(const std::vector<std::string>& argv);

// A program running beside the test with its standard output on a pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();  // ends it (SIGTERM, then waits)
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() const { return pid_ > 0; }
  // The next line of its output, waiting until deadline; none at the
  // deadline or at its end.
  std::optional<std::string> ReadLine(std::chrono::steady_clock::time_point deadline);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// A raw CAN socket bound to an interface: a node of its bus. Bound to ""
// it hears every CAN interface, also those made after it.
class RawSocket {
 public:
  explicit RawSocket(const std::string& interface);
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool Ok() const { return fd_ >= 0; }
  bool Send(const can_frame& frame);
  // The next frame, waiting up to `wait`; none when nothing came.
  std::optional<can_frame> Receive(std::chrono::milliseconds wait);
  // Up to `most` frames waiting, reading them in one call; empty when none
  // came within `wait`.
  std::vector<can_frame> ReceiveMany(std::size_t most, std::chrono::milliseconds wait);
  // Sends frames in one call; how many the kernel took.
  std::size_t SendMany(const std::vector<can_frame>& frames);
  // Frames the kernel dropped because this socket's receive queue was full.
  std::uint32_t Dropped() const;

 private:
  int fd_ = -1;
};

// candump -L on an interface, line-buffered. The constructor returns once
// candump is seen listening: frames with the identifier kSyncId are sent on
// the interface until one shows; Frames leaves them out.
class Candump {
 public:
  static constexpr canid_t kSyncId = 0x7FF;

  explicit Candump(const std::string& interface);
  bool Listening() const { return listening_; }
  // Frames with identifier id that candump shows, until `count` came or
  // `limit` passed.
  std::vector<LoggedFrame> Frames(canid_t id, std::size_t count, seconds limit = seconds(10));

 private:
  Child child_;
  bool listening_ = false;
};

// The data of frames joined in order.
std::string JoinedData(const std::vector<LoggedFrame>& frames);

// Whether a network interface of that name exists, waiting up to `limit`.
bool InterfaceAppears(const std::string& name, seconds limit);

}  // namespace kernel_test
