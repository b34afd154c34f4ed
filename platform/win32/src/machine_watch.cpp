// Telling a program that the machine server serving it is gone.
#include "win32/machine_watch.h"

#include "machine_connection.h"
#include "substrate_link.h"

namespace win32 {

ULONG MachineIdentity() {
  if (UsesPrivateMachine()) {
    return 0;
  }
  MachineConnection* connection = MachineConnection::Instance();
  return connection != nullptr && !connection->IsLost() ? connection->generation() : 0;
}

bool WaitForMachineLoss(ULONG identity, DWORD ms) {
  if (identity == 0) {
    return false;
  }
  MachineConnection* connection = MachineConnection::Of(identity);
  // Another connection replaced it: it was lost before.
  return connection == nullptr || connection->WaitLost(ms);
}

}  // namespace win32
