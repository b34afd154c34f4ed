// Application reads (receive ring, line-end states, held reads) and writes
// (transmit ring, write pacing by baud rate).
#include <algorithm>

#include "driver_internal.h"

namespace qelvcan {
namespace {

// Ten bit times per byte in 100 ns units, in unsigned 32-bit arithmetic
// (the product wraps). A baud rate of 0 gives no pacing at all.
ULONG PacingInterval(ULONG baudRate, ULONG bytes) {
  if (baudRate == 0) {
    return 0;
  }
  return (100'000'000u / baudRate) * bytes;
}

}  // namespace

NTSTATUS Driver::Read(PortRecord& port, Request& request) {
  LockedSection locked(platform_);
  if (request.OutputLength() == 0) {
    return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
  }
  CancelQueue(locked, port.readQueue);
  if (port.lineEnd == 2) {
    return locked.FinishCurrent(request, STATUS_CANCELLED, 0);
  }
  if (port.lineEnd == 1) {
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
  if (port.readTimeout == 0) {
    return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
  }
  port.readQueue.Push(request);
  port.readStart = platform_.TickCount();
  if (HasTimedWork(port)) {
    WakePortThread(locked, tables_);  // its deadline needs POLL
  }
  return Hold(request);
}

NTSTATUS Driver::Write(PortRecord& port, Request& request) {
  LockedSection locked(platform_);
  const ULONG length = request.InputLength();
  Tracef(platform_, "InputBufferLength:  %d     OutputBufferLength:   %d\n",
         static_cast<int>(length), static_cast<int>(request.OutputLength()));
  Tracef(platform_, "\n total write %d \n", static_cast<int>(length));
  port.lineEnd = 0;
  CancelQueue(locked, port.writeQueue);
  ULONG written = length;
  if (tables_.channelFlag && port.appOpen && tables_.channelPort != nullptr &&
      port.transmit.Present() && length > 0) {
    port.transmit.Put(request.Buffer(), length);
    written = std::min(length, port.transmitSize);
  }
  if (port.transmit.Count() == 0) {
    return locked.FinishCurrent(request, STATUS_SUCCESS, written);
  }
  request.SetOutcome(STATUS_PENDING, written);
  port.writeQueue.Push(request);
  port.writeInterval = PacingInterval(port.baudRate, written);
  port.writeStart = platform_.TickCount();
  WakePortThread(locked, tables_);  // bytes to collect, a pacing to run
  return Hold(request);
}

}  // namespace qelvcan
