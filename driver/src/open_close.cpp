// Application and service-channel opens, closes and clean-up of a port device.
#include "driver_internal.h"

namespace qelvcan {
namespace {

// Allocates both rings at the port's current sizes; all or nothing.
bool AllocateRings(Platform& platform, PortRecord& port) {
  auto* transmit = static_cast<UCHAR*>(platform.Allocate(port.transmitSize, kTagRing));
  if (transmit == nullptr) {
    return false;
  }
  auto* receive = static_cast<UCHAR*>(platform.Allocate(port.receiveSize, kTagRing));
  if (receive == nullptr) {
    platform.Free(transmit, kTagRing);
    return false;
  }
  port.transmit.Install(transmit, port.transmitSize);
  port.receive.Install(receive, port.receiveSize);
  return true;
}

void FreeRing(Platform& platform, RingBuffer& ring) {
  if (UCHAR* buffer = ring.Detach()) {
    platform.Free(buffer, kTagRing);
  }
}

// Ends every request an application handle still holds.
void CancelApplicationRequests(LockedSection& locked, PortRecord& port) {
  ReleaseWait(locked, port, STATUS_CANCELLED, 0);
  CancelQueue(locked, port.readQueue);
  EndWrites(locked, port, STATUS_CANCELLED);
}

// Another port whose service channel is still open, or null. A second
// channel (the removal tool's, a probe) may close while the bridge's stays.
PortRecord* OtherOpenChannel(const DriverTables& tables, const PortRecord& closing) {
  for (PortRecord* port : tables.slotTable) {
    if (port != nullptr && port != &closing && port->channelOpen) {
      return port;
    }
  }
  return nullptr;
}

}  // namespace

NTSTATUS Driver::Create(PortRecord& port, Request& request, bool channel) {
  LockedSection locked(platform_);
  platform_.Trace("Entering IRP_MJ_CREAT\n");
  if (channel ? port.channelOpen : port.appOpen) {
    return locked.FinishCurrent(request, STATUS_ACCESS_DENIED, 0);
  }
  // Rings first, so that a refused open changes nothing.
  if (!channel && !AllocateRings(platform_, port)) {
    return locked.FinishCurrent(request, STATUS_ACCESS_DENIED, 0);
  }
  if (!port.AnyOpen()) {
    port.timeouts.ReadTotalTimeoutMultiplier = kInfinite;
    port.timeouts.ReadTotalTimeoutConstant = kInfinite;
    port.receivedBytes = 0;
  }
  if (channel) {
    tables_.channelPort = &port;
    tables_.channelFlag = true;
    port.channelOpen = true;
  } else {
    port.readTimeout = kInfinite;
    port.lineEnd = 0;
    port.appOpen = true;
    port.writeInterval = kPacingOneSecond;
    port.writeStart = platform_.TickCount();
    port.outputStopped = false;
    port.errors = 0;
    port.overrunBytes = 0;
    ++tables_.appOpenCount;
    WakePortThread(locked, tables_);
  }
  return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
}

NTSTATUS Driver::Close(PortRecord& port, Request& request, bool channel) {
  LockedSection locked(platform_);
  platform_.Trace("Entering IRP_MJ_CLOSE\n");
  if (!port.AnyOpen()) {
    return locked.FinishCurrent(request, STATUS_ACCESS_DENIED, 0);
  }
  if (channel || !port.appOpen) {
    port.channelOpen = false;
    if (tables_.channelPort == &port || tables_.channelPort == nullptr) {
      tables_.channelPort = OtherOpenChannel(tables_, port);
    }
    tables_.channelFlag = tables_.channelPort != nullptr;
  } else {
    // Clean-up has normally emptied the queues; never leave one behind.
    CancelApplicationRequests(locked, port);
    port.appOpen = false;
    FreeRing(platform_, port.transmit);
    FreeRing(platform_, port.receive);
    --tables_.appOpenCount;
  }
  if (!port.AnyOpen()) {
    Tracef(platform_, "COM%u: Decrement for close", static_cast<unsigned>(port.comNumber));
  }
  return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
}

NTSTATUS Driver::Cleanup(PortRecord& port, Request& request, bool channel) {
  LockedSection locked(platform_);
  if (!channel) {
    CancelApplicationRequests(locked, port);
  } else if (tables_.workWaitPort == &port) {
    WakePortThread(locked, tables_, STATUS_CANCELLED);
  }
  return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
}

}  // namespace qelvcan
