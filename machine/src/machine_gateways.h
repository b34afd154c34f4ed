// The machine's gateways to the Linux world (every COM port as a terminal
// link dev/COMn and an RFC 2217 server, settings in gateways.ini) run
// inside the machine server, on a thread of their own: they are served as
// long as the machine runs, with no step of the user's, and end with it.
// Inside the server the gateway's Windows calls reach the substrate in the
// process, so it counts as no client; a program holding a port's terminal
// or an RFC 2217 session keeps the machine running (Sessions), as a client
// does.
#pragma once

#include <filesystem>
#include <memory>

namespace serial {
class GatewayService;
}

namespace machine {

class MachineGateways {
 public:
  // Starts serving the ports of the machine in `dir`; a gateway that cannot
  // start is reported on standard error and the machine runs without it.
  explicit MachineGateways(const std::filesystem::path& dir);
  // Removes every gateway (its links and dev/ports included).
  ~MachineGateways();
  // The gateways' sessions (users, and drains of users gone); any thread.
  int Sessions() const;
  MachineGateways(const MachineGateways&) = delete;
  MachineGateways& operator=(const MachineGateways&) = delete;

 private:
  std::unique_ptr<serial::GatewayService> service_;
};

}  // namespace machine
