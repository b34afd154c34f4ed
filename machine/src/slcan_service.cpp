// Starting the buses' SLCAN faces with the machine server.
#include "slcan_service.h"

#include "server_log.h"

#include <string>
#include <vector>

namespace machine {

std::unique_ptr<slcan_face::FaceService> StartSlcanFaces(const std::filesystem::path& dir) {
  std::vector<std::string> warnings;
  const slcan_face::FaceSettings settings =
      slcan_face::ReadFaceSettings(dir / "gateways.ini", warnings);
  for (const std::string& warning : warnings) {
    LogLine(warning);
  }
  if (!settings.enabled) {
    return nullptr;
  }
  auto faces = std::make_unique<slcan_face::FaceService>(dir, settings, LogLine);
  std::string names;
  for (const slcan_face::BusLink& link : faces->Links()) {
    names += (names.empty() ? "" : ", ") + link.name + " " + link.link;
  }
  LogLine("SLCAN adapters: " + (names.empty() ? std::string("none") : names));
  return faces;
}

}  // namespace machine
