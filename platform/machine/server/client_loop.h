// One connected client of the machine server: its frames are received,
// checked against the request table and run by its Session until it goes
// away or breaks the protocol; then everything it held is released.
#pragma once

#include "win32/machine_registry.h"
#include "win32/substrate_calls.h"

namespace machine {

// Runs on the client's own thread; returns once the client is gone and
// released. Takes ownership of `fd`.
void ServeClient(int fd, const SubstrateCalls* calls, const MachineRegistryCalls* registry);

}  // namespace machine
