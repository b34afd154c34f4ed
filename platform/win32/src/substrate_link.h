// Internal to the platform layer: the boundary table of the kernel
// substrate, fetched once per process.
#pragma once

#include "win32/substrate_calls.h"

namespace win32 {

// The substrate's call table, or null when the substrate library cannot be
// loaded. The first call loads lvkernel from the program folder (or finds
// it already loaded) and starts the machine.
const SubstrateCalls* Substrate();

// The Windows error code for an NTSTATUS failure.
DWORD ErrorFromNtStatus(LONG status);

}  // namespace win32
