// Settings of the buses' SLCAN face: section "[slcan]" of "gateways.ini" in
// the machine state folder. Enabled=1 (default) offers the buses given to
// the face as SLCAN adapters on pseudo-terminals, dev/<name>; 0 offers none.
// The machine gives it the buses the socketcand server serves (its Buses
// setting, under the same names).
#pragma once

#include <win32/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace slcan {

// One bus offered: its name (the link dev/<name>) and where it is.
struct FaceBus {
  std::string name;
  DWORD devIndex = 0;
  DWORD canIndex = 0;
};

// can0 ... can3: the channels of the virtual bus card 0.
std::vector<FaceBus> DefaultFaceBuses();

struct FaceSettings {
  bool enabled = true;
  std::vector<FaceBus> buses = DefaultFaceBuses();
};

// Reads the section's Enabled from file into settings; a value that does
// not parse keeps its default and adds a line to warnings.
void ReadFaceSettings(const std::filesystem::path& file, FaceSettings& settings,
                      std::vector<std::string>& warnings);

}  // namespace slcan
