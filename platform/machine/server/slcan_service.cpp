// Starting the buses' SLCAN faces with the machine server.
#include "slcan_service.h"

#include <cstdio>
#include <string>
#include <vector>

namespace machine {
namespace {

// Each line goes to standard error with the "lvmachine:" prefix.
void Log(const std::string& line) { std::fprintf(stderr, "lvmachine: %s\n", line.c_str()); }

}  // namespace

// Warnings from reading gateways.ini are logged even when the faces are off, and null is returned
// then. Otherwise the adapters are listed as "name link" pairs separated by commas, or "none".
std::unique_ptr<slcan_face::FaceService> StartSlcanFaces(const std::filesystem::path& dir) {
  std::vector<std::string> warnings;
  const slcan_face::FaceSettings settings =
      slcan_face::ReadFaceSettings(dir / "gateways.ini", warnings);
  for (const std::string& warning : warnings) {
    Log(warning);
  }
  if (!settings.enabled) {
    return nullptr;
  }
  auto faces = std::make_unique<slcan_face::FaceService>(dir, settings, Log);
  std::string names;
  for (const slcan_face::BusLink& link : faces->Links()) {
    names += (names.empty() ? "" : ", ") + link.name + " " + link.link;
  }
  Log("SLCAN adapters: " + (names.empty() ? std::string("none") : names));
  return faces;
}

}  // namespace machine
