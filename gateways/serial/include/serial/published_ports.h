// dev/ports in the machine state folder: what the running gateway serves,
// one line per COM port, written whole in one step while it runs and
// removed when it ends:
//   COM5 /home/me/.local/state/lorvik/dev/COM5 rfc2217://127.0.0.1:22005
// ("-" for a gateway that could not be made). Programs that report the
// gateways (the manager's log) read it here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

struct PortInfo {
  int com = 0;
  std::string link;  // path of the terminal link, empty if none
  std::string url;   // rfc2217://address:port, empty if none
};

inline constexpr char kPortsFile[] = "ports";  // in the folder dev/

// The ports of the text of dev/ports; lines that do not parse are skipped.
std::vector<PortInfo> ParsePublishedPorts(std::string_view text);

// The ports the gateway of the machine in `state_dir` serves now; nothing
// when no gateway runs there (no dev/ports).
std::optional<std::vector<PortInfo>> ReadPublishedPorts(const std::filesystem::path& state_dir);

// "rfc2217://127.0.0.1:22005" (an IPv6 address in brackets).
std::string Rfc2217Url(const std::string& address, int port);

}  // namespace serial
