// Starting the buses' SLCAN faces with the machine server.
#include "slcan_service.h"

#include "server_log.h"

#include <socketcand/server_settings.h>

#include <string>
#include <vector>

namespace machine {

slcan::FaceSettings ReadSlcanSettings(const std::filesystem::path& file,
                                      std::vector<std::string>& warnings) {
  slcan::FaceSettings settings;
  // The default bus list is emptied so that the faces offer exactly the buses the socketcand
  // settings name, copied with the same name, device index and CAN index.
  settings.buses.clear();
  std::vector<std::string> ignored;  // the socketcand server reports its own
  for (const socketcand::ServedBus& bus : socketcand::ReadServerSettings(file, ignored).buses) {
    settings.buses.push_back({bus.name, bus.devIndex, bus.canIndex});
  }
  // The [slcan] section is read second, into settings that already hold those buses; only its
  // warnings reach the caller.
  slcan::ReadFaceSettings(file, settings, warnings);
  return settings;
}

std::unique_ptr<slcan::FaceService> StartSlcanFaces(const std::filesystem::path& dir) {
  std::vector<std::string> warnings;
  const slcan::FaceSettings settings = ReadSlcanSettings(dir / "gateways.ini", warnings);
  // Warnings are logged before the enabled check, so they still show when the faces are off.
  for (const std::string& warning : warnings) {
    LogLine(warning);
  }
  if (!settings.enabled) {
    return nullptr;
  }
  auto faces = std::make_unique<slcan::FaceService>(dir, settings, LogLine);
  std::string names;
  for (const slcan::BusLink& link : faces->Links()) {
    // Each link is written as its name and link joined by a blank, links separated by ", ", e.g.
    // "can0 dev/can0, can1 dev/can1"; no links logs "none".
    names += (names.empty() ? "" : ", ") + link.name + " " + link.link;
  }
  LogLine("SLCAN adapters: " + (names.empty() ? std::string("none") : names));
  return faces;
}

}  // namespace machine
