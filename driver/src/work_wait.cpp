// The port thread's wait for work: IOCTL_QELVCAN_WAIT_WORK is held while no
// port has anything that needs a POLL, and ended by whatever gives one some.
// Idle cycles of the bridge disappear; every timing rule stays with POLL.
// The bytes of a write that ends the wait travel with its answer, within the
// rooms the wait's table gave, so they reach the bridge one round trip
// sooner than by the POLL that follows.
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

namespace {

ULONG CollectAll(DriverTables& tables, Request& wait) {
  ULONG offset = 0;
  for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
    PortRecord* port = tables.comTable[com];
    if (port != nullptr && port->appOpen) {
      offset = CollectTransmit(*port, com, wait.Buffer(), offset, wait.OutputLength());
    }
  }
  return offset;
}

}  // namespace

void HandOverTransmit(LockedSection& locked, DriverTables& tables) {
  Request* wait = tables.workWait;
  if (wait == nullptr) {
    return;
  }
  tables.workWait = nullptr;
  tables.workWaitPort = nullptr;
  locked.Finish(*wait, STATUS_SUCCESS, CollectAll(tables, *wait));
}

Outcome HandleWaitWork(ControlContext& c) {
  WakePortThread(c.locked, c.tables);
  NoteRooms(c.tables, c.request);
  for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
    const PortRecord* port = c.tables.comTable[com];
    if (port != nullptr && port->appOpen && HasTimedWork(*port)) {
      return {static_cast<NTSTATUS>(QELVCAN_STATUS_WORK_WAITING), CollectAll(c.tables, c.request)};
    }
  }
  c.tables.workWait = &c.request;
  c.tables.workWaitPort = &c.port;
  return {Hold(c.request), 0};
}

}  // namespace qelvcan
