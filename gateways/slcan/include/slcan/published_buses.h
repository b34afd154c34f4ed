// dev/buses in the machine state folder: the buses offered as SLCAN
// adapters, one line each, written whole in one step while the machine
// serves them and removed when it ends:
//   can0 /home/me/.local/state/lorvik/dev/can0
// Programs that report the gateways (the manager's log) read it here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slcan {

struct BusLink {
  std::string name;  // the bus's name ("can0")
  std::string link;  // path of the terminal link
};

inline constexpr char kBusesFile[] = "buses";  // in the folder dev/

// The text of dev/buses for links.
std::string FormatPublishedBuses(const std::vector<BusLink>& links);
// The links of the text of dev/buses; lines that do not parse are skipped.
std::vector<BusLink> ParsePublishedBuses(std::string_view text);
// What the machine in state_dir offers now; nothing when no dev/buses.
std::optional<std::vector<BusLink>> ReadPublishedBuses(const std::filesystem::path& state_dir);

}  // namespace slcan
