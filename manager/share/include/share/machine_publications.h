// What the machine server tells every program of the machine about its
// gateways, read from its folder the way any program may read it (the
// manager links none of the servers):
//   dev/ports           one line per COM port: "COM5 <link> <url>", "-" for none
//   dev/buses           one line per SLCAN bus: "<name> <link>"
//   socketcand.address  the bus server's "address:port"
//   gateways.ini        the machine's settings: the buses socketcand serves
//                       ("name=card:channel, ...") and who may connect to
//                       the servers from other computers
// Lines that do not parse are skipped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace name_share {

struct PublishedPort {
  int com = 0;
  std::string link;  // empty: no terminal
  std::string url;   // empty: no RFC 2217 server
};

struct PublishedBus {
  std::string name;
  std::string link;
};

std::vector<PublishedPort> ParsePublishedPorts(std::string_view text);
std::vector<PublishedBus> ParsePublishedBuses(std::string_view text);
// The names of a Buses setting, in order.
std::vector<std::string> ParseBusNames(std::string_view list);

// Nothing when the file is missing (no gateway runs for that machine).
std::optional<std::vector<PublishedPort>> ReadPublishedPorts(const std::filesystem::path& dir);
std::optional<std::vector<PublishedBus>> ReadPublishedBuses(const std::filesystem::path& dir);
std::optional<std::string> ReadSocketcandAddress(const std::filesystem::path& dir);

// AllowedClients of section ("rfc2217" or "socketcand") of gateways.ini in
// dir, as written; empty: any client.
std::string ReadAllowedClients(const std::filesystem::path& dir, const char* section);
// The buses the socketcand server serves by its settings (can0 ... can3
// when the setting is missing).
std::vector<std::string> ReadSocketcandBusNames(const std::filesystem::path& dir);

// The host of "rfc2217://host:port" or "host:port" ("[v6]:port" too).
std::string HostOf(std::string_view address);
// 127.0.0.0/8, ::1 and IPv4-mapped loopback.
bool IsLoopbackHost(std::string_view host);

}  // namespace name_share
