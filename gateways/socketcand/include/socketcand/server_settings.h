// Settings of the machine's socketcand bus server: section "[socketcand]" of
// "gateways.ini" in the machine state folder (keys and defaults in the
// README's "Gateway settings").
#pragma once

#include <netaccess/client_access.h>
#include <win32/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace socketcand {

inline constexpr std::uint16_t kDefaultPort = 29536;

// One virtual bus offered to clients under a name.
struct ServedBus {
  std::string name;    // what clients open ("can0")
  DWORD devIndex = 0;  // the machine's bus (card index, channel)
  DWORD canIndex = 0;
};

// can0..can3: the virtual buses of card 0, channels 0..3.
std::vector<ServedBus> DefaultBuses();

// The CAN rates a node of the bus server may run at.
inline constexpr std::uint32_t kSlowestBitrate = 5000;
inline constexpr std::uint32_t kFastestBitrate = 1000000;

struct ServerSettings {
  bool enabled = true;
  std::string address = "127.0.0.1";  // IPv4 address to listen on
  netaccess::AllowList allowed;        // remote clients served off loopback (AllowedClients)
  std::uint16_t port = kDefaultPort;   // 0: any free port
  bool freePortIfTaken = true;         // the machine's server: a port it cannot have
                                       // (another machine's) gives a free one, else none
  std::uint32_t bitrate = kFastestBitrate;  // bit rate of a client's node until it sends "B"
  std::vector<ServedBus> buses = DefaultBuses();
  // With every place taken, a client that has sent nothing this long gives
  // its place to a new one (0: never).
  std::uint32_t idleSeconds = 60;
};

// The settings file of the machine ("gateways.ini" in the state folder).
std::filesystem::path GatewaySettingsFile();

// Reads the [socketcand] section of file; missing keys keep their defaults,
// and each value that does not parse keeps its default and adds a line to
// warnings (an AllowedClients list that does not parse admits no remote
// client). A server open to the network (an address other than loopback)
// adds a warning too, so that its log says so at every start.
ServerSettings ReadServerSettings(const std::filesystem::path& file,
                                  std::vector<std::string>& warnings);

}  // namespace socketcand
