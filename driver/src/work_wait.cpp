// The port thread's wait for work: IOCTL_QELVCAN_WAIT_WORK is held while no
// port has anything that needs a POLL, and ended by whatever gives one some.
// Idle cycles of the bridge disappear; every timing rule stays with POLL.
#include "driver_internal.h"

namespace qelvcan {

bool HasTimedWork(const PortRecord& port) {
  const bool timedRead =
      !port.readQueue.Empty() && port.readTimeout != 0 && port.readTimeout != kInfinite;
  return (port.transmit.Count() > 0 && !port.outputStopped) || WritesNeedPoll(port) || timedRead;
}

void WakePortThread(LockedSection& locked, DriverTables& tables, NTSTATUS status) {
  Request* wait = tables.workWait;
  if (wait == nullptr) {
    return;
  }
  tables.workWait = nullptr;
  tables.workWaitPort = nullptr;
  locked.Finish(*wait, status, 0);
}

Outcome HandleWaitWork(ControlContext& c) {
  WakePortThread(c.locked, c.tables);
  for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
    const PortRecord* port = c.tables.comTable[com];
    if (port != nullptr && port->appOpen && HasTimedWork(*port)) {
      return {STATUS_SUCCESS, 0};
    }
  }
  c.tables.workWait = &c.request;
  c.tables.workWaitPort = &c.port;
  return {Hold(c.request), 0};
}

}  // namespace qelvcan
