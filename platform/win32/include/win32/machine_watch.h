// Watching the shared machine from a program that keeps state on it (a
// service with its ports and channels): whether the machine server that
// serves the process now is still there, so that the program can build its
// state again on the next machine once that server has ended or died.
#pragma once

#include "win32/types.h"

namespace win32 {

// Names the process's connection to the machine server now, making it
// when there is none (starting a server if none answers); 0 with a private
// machine or when no server can be reached.
ULONG MachineIdentity();

// Waits at most `ms` for the loss of the connection `identity` (its server
// ended or died: every request on it fails with ERROR_DEVICE_REMOVED);
// whether it is lost. False at once for 0. Any thread.
bool WaitForMachineLoss(ULONG identity, DWORD ms);

}  // namespace win32
