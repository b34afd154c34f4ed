// Internal to the platform layer: the boundary table of the kernel
// substrate, fetched once per process.
#pragma once

#include "win32/machine_registry.h"
#include "win32/substrate_calls.h"

namespace win32 {

// The substrate's call table, or null when the machine cannot be reached.
// The machine is chosen at the first call: the shared machine (the machine
// server of the machine state folder, started when none runs) unless
// LORVIK_MACHINE is "private", which loads lvsubstrate from the program folder
// (or finds it already loaded) and starts a private machine in the process.
const SubstrateCalls* Substrate();

// Whether this process uses a private machine (LORVIK_MACHINE=private).
bool UsesPrivateMachine();

// The table carried to the machine server; null when no server answers.
const SubstrateCalls* RemoteSubstrate();

// The machine's registry (HKEY_LOCAL_MACHINE) in the machine server, for a
// process on the shared machine; null on a private machine (or when no
// server answers), where the process's own registry is the machine's.
const MachineRegistryCalls* RemoteMachineRegistry();

// The Windows error code for an NTSTATUS failure.
DWORD ErrorFromNtStatus(LONG status);

}  // namespace win32
