// The machine's gateway settings: "gateways.ini" in the machine state
// folder, one file for every network gateway of the machine. This file
// reads its [rfc2217] section; [socketcand] belongs to the CAN bus gateway.
//
//   [rfc2217]
//   ; 0 turns the RFC 2217 servers off (the terminals stay).
//   enabled=1
//   ; Numeric IPv4 or IPv6 address the servers listen on; 0.0.0.0 or ::
//   ; for every interface. Anything else falls back to 127.0.0.1.
//   address=127.0.0.1
//   ; COMn listens on TCP port port_base + n (COM5: 22005). 0: a free port
//   ; the system picks; dev/ports tells which.
//   port_base=22000
//   ; A port of its own for one COM port (0: no server for it).
//   COM5=2217
//
// A missing file or key means its default. Values are checked: a port
// outside 0..65535 (also port_base + n) is refused for that COM port, with
// a line in the gateway's log.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gateway {

struct Rfc2217Settings {
  bool enabled = true;
  std::string address = "127.0.0.1";
  int port_base = 22000;
  std::map<int, int> ports;  // COM number -> TCP port, from COMn keys

  // The TCP port for COM`com` (0: any free port); none when it has no
  // server or the number is out of range.
  std::optional<int> PortFor(int com) const;
};

struct GatewaySettings {
  Rfc2217Settings rfc2217;
  std::vector<std::string> warnings;  // values that were refused
};

inline constexpr char kGatewaySettingsFile[] = "gateways.ini";

GatewaySettings LoadGatewaySettings(const std::filesystem::path& file);

}  // namespace gateway
