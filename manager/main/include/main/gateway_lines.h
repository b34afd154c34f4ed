// The lines of the information output that tell, after the service starts,
// how programs outside the Windows layer reach it: for each port its
// terminal link and RFC 2217 address (string 32860), then the socketcand
// server's address and the buses it serves (string 32861), then the buses'
// SLCAN terminal links (string 32864, from dev/buses), and a warning for
// each server open to the network (string 32867, with who may connect).
// None when the machine serves no gateways (a machine private to the
// process).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace name_main {

// `ports`: the COM numbers, in the order the lines name them.
std::vector<std::string> GatewayLines(const std::vector<int>& ports);

// Why the machine cannot keep ports now (string 32869: its folder refused
// or not to be made, or its disk full, string 32872); nothing when its
// folder is usable. Said where ports have no port device, so the log names
// the cause.
std::optional<std::string> MachineFolderLine();

}  // namespace name_main
