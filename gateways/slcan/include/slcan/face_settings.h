// Settings of the buses' SLCAN face: section "[slcan]" of "gateways.ini" in
// the machine state folder. Enabled=1 (default) offers every bus the
// socketcand server serves (its Buses setting, under the same names) as an
// SLCAN adapter on a pseudo-terminal, dev/<name>; 0 offers none.
#pragma once

#include <socketcand/server_settings.h>

#include <filesystem>
#include <string>
#include <vector>

namespace slcan_face {

struct FaceSettings {
  bool enabled = true;
  std::vector<socketcand::ServedBus> buses = socketcand::DefaultBuses();
};

// Reads file; a value that does not parse keeps its default and adds a
// line to warnings.
FaceSettings ReadFaceSettings(const std::filesystem::path& file,
                              std::vector<std::string>& warnings);

}  // namespace slcan_face
