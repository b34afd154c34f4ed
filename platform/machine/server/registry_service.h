// The machine's registry as the server serves it: HKEY_LOCAL_MACHINE of the
// server's own registry, which keeps the persistent hive in its file and
// the volatile keys in the server's memory.
#pragma once

#include "win32/machine_registry.h"

namespace machine {

const MachineRegistryCalls* ServerRegistry();

}  // namespace machine
