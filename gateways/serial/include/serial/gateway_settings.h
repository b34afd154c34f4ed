// The machine's gateway settings: "gateways.ini" in the machine state
// folder, one file for every network gateway of the machine (see the
// README's "Gateway settings"). This reads its [serial] and [rfc2217]
// sections; the [socketcand] section belongs to the CAN bus server.
//
//   [serial]
//   ClosingWaitSeconds=30 ; after a terminal program or RFC 2217 client has
//                      ; gone, how long the bytes it wrote keep going out at
//                      ; the line's pace before the rest is dropped (logged)
//
//   [rfc2217]
//   Enabled=1          ; 0: no RFC 2217 servers (the terminals stay)
//   Address=127.0.0.1  ; numeric IPv4 or IPv6 address; 0.0.0.0 or :: for all
//   AllowedClients=    ; off loopback: the client addresses served (empty: all)
//   PortBase=22000     ; COMn listens on PortBase + n; 0: a free port each
//   COM5=2217          ; a TCP port of its own for one COM port (0: none)
//   FreePortIfTaken=1  ; a port that cannot be had (another machine has it):
//                      ; 1: a free port instead, 0: no server
//
// A missing file or key means its default. A value that does not parse
// keeps the default and adds a warning; a port past 65535 (also
// PortBase + n) leaves that COM port without a server. An address other
// than loopback opens the servers to the network: that adds a warning too,
// so that the log says so at every start; an AllowedClients list that does
// not parse admits no remote client at all. Who is admitted:
// netaccess/client_access.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "netaccess/client_access.h"

namespace serial {

struct Rfc2217Settings {
  bool enabled = true;
  std::string address = "127.0.0.1";
  int port_base = 22000;
  std::map<int, int> ports;  // COM number -> TCP port, from COMn keys
  bool free_port_if_taken = true;
  netaccess::AllowList allowed;  // remote clients served (AllowedClients)

  // The TCP port for COM`com` (0: any free port); none when it has no
  // server or the number is out of range.
  std::optional<int> PortFor(int com) const;
};

struct GatewaySettings {
  static constexpr int kMostClosingWaitSeconds = 3600;

  std::chrono::seconds closing_wait{30};
  Rfc2217Settings rfc2217;
  std::vector<std::string> warnings;  // values refused; a server open to the network
};

inline constexpr char kGatewaySettingsFile[] = "gateways.ini";

GatewaySettings LoadGatewaySettings(const std::filesystem::path& file);

}  // namespace serial
