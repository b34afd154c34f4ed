// How programs outside the Windows layer reach one COM port of the machine:
// for reports such as the manager's log.
#pragma once

#include <filesystem>
#include <optional>

#include "serial/published_ports.h"

namespace serial {

// What the gateway of the machine in `state_dir` serves for COM`com`: its
// line in dev/ports, or, while the gateway has not yet followed the
// driver's new names, what it makes from gateways.ini (the link dev/COMn;
// the URL of a fixed TCP port, empty for a free one or none). Nothing when
// no gateway runs there.
std::optional<PortInfo> ServedPort(const std::filesystem::path& state_dir, int com);

}  // namespace serial
