// A vcan interface made for a test, and a raw CAN socket on it, where the
// kernel has CAN sockets and the test may make interfaces (CAP_NET_ADMIN and
// the vcan module); elsewhere Reason() says why not, and the test fails with
// it. ctest runs such tests through the kernel runner (testing/kernel/).
#pragma once

#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orbalink::testing {

class VcanInterface {
 public:
  explicit VcanInterface(std::string name) : name_(std::move(name)) {
    const int probe = socket(AF_CAN, SOCK_RAW, CAN_RAW);
    if (probe < 0) {
      reason_ = std::string("this kernel has no CAN sockets (socket(AF_CAN, SOCK_RAW, CAN_RAW): ") +
                std::strerror(errno) + ")";
      return;
    }
    close(probe);
    Shell("ip link del " + name_);
    if (!Make()) {
      reason_ = "cannot make the vcan interface " + name_ +
                " (ip link add needs CAP_NET_ADMIN and the vcan module)";
      return;
    }
    made_ = true;
    peer_ = socket(AF_CAN, SOCK_RAW, CAN_RAW);
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = static_cast<int>(if_nametoindex(name_.c_str()));
    if (peer_ < 0 || bind(peer_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      reason_ = "cannot bind a raw CAN socket to " + name_;
    }
  }
  ~VcanInterface() {
    if (peer_ >= 0) close(peer_);
    if (made_) Remove();
  }
  VcanInterface(const VcanInterface&) = delete;
  VcanInterface& operator=(const VcanInterface&) = delete;

  // Empty when the interface and its peer socket are ready.
  const std::string& Reason() const { return reason_; }
  const std::string& Name() const { return name_; }
  // A raw CAN socket bound to the interface: the test's node on its bus.
  int Peer() const { return peer_; }

  bool Make() { return Shell("ip link add dev " + name_ + " type vcan") && Shell("ip link set up " + name_); }
  bool Remove() { return Shell("ip link del " + name_); }

 private:
  static bool Shell(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }

  std::string name_;
  std::string reason_;
  bool made_ = false;
  int peer_ = -1;
};

}  // namespace orbalink::testing
