// Application reads: receive ring, line-end states, held reads.
#include "driver_internal.h"

namespace qelvcan {

NTSTATUS Driver::Read(PortRecord& port, Request& request) {
  LockedSection locked(platform_);
  if (request.OutputLength() == 0) {
    return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
  }
  CancelQueue(locked, port.readQueue);
  // A lineEnd of 2 is not reset on this path, so reads keep ending cancelled until a write or an
  // open clears it.
  if (port.lineEnd == 2) {
    return locked.FinishCurrent(request, STATUS_CANCELLED, 0);
  }
  if (port.lineEnd == 1 && port.transmit.Free() > 0) {  // never over bytes still to send
    const UCHAR carriageReturn = 0x0D;
    port.transmit.Put(&carriageReturn, 1);
    WakePortThread(locked, tables_);
  }
  port.lineEnd = 0;
  if (!port.appOpen || tables_.channelPort == nullptr || !port.receive.Present()) {
    return locked.FinishCurrent(request, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  if (port.receive.Count() > 0) {
    return DeliverRead(platform_, locked, port, request, true);
  }
  // A read timeout of 0 returns at once with no bytes instead of holding the read.
  if (port.readTimeout == 0) {
    return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
  }
  port.readQueue.Push(request);
  // POLL's read timeout measures elapsed ticks from this start; with an infinite timeout the read
  // stays held until data arrives or its queue is cancelled.
  port.readStart = platform_.TickCount();
  if (HasTimedWork(port)) {
    WakePortThread(locked, tables_);  // its deadline needs POLL
  }
  return Hold(request);
}

}  // namespace qelvcan
