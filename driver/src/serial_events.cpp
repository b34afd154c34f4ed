// Serial requests that act on the data path: queue sizes (ring replacement),
// purge, the wait mask with its held wait, and the XON/XOFF emulation.
#include "driver_internal.h"

namespace qelvcan {
namespace {

// Replaces one ring when `size` is above the default and differs from the
// current size; without an application open only the size is recorded.
bool ResizeRing(ControlContext& c, RingBuffer& ring, ULONG& currentSize, ULONG size) {
  if (size <= kDefaultQueueSize || size == currentSize) {
    return true;
  }
  if (!ring.Present()) {
    currentSize = size;
    return true;
  }
  auto* buffer = static_cast<UCHAR*>(c.platform.Allocate(size, kTagRing));
  if (buffer == nullptr) {
    return false;
  }
  c.platform.Free(ring.Detach(), kTagRing);
  ring.Install(buffer, size);
  currentSize = size;
  return true;
}

Outcome SetQueueSize(ControlContext& c) {
  const auto sizes = c.Input<SERIAL_QUEUE_SIZE>();
  const bool receiveDone = ResizeRing(c, c.port.receive, c.port.receiveSize, sizes.InSize);
  const bool transmitDone = ResizeRing(c, c.port.transmit, c.port.transmitSize, sizes.OutSize);
  return {receiveDone && transmitDone ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL, 0};
}

Outcome Purge(ControlContext& c) {
  const ULONG flags = c.InputUlong();
  if ((flags & SERIAL_PURGE_RXABORT) != 0) {
    CancelQueue(c.locked, c.port.readQueue);
  }
  if ((flags & SERIAL_PURGE_RXCLEAR) != 0) {
    c.port.receive.Clear();
  }
  if ((flags & SERIAL_PURGE_TXCLEAR) != 0) {
    c.port.transmit.Clear();
  }
  // Writes waiting for room end with the bytes they stored; paced ones,
  // stored whole, run out their time.
  if ((flags & (SERIAL_PURGE_TXABORT | SERIAL_PURGE_TXCLEAR)) != 0) {
    EndWrites(c.locked, c.port, STATUS_CANCELLED, true);
  }
  return {STATUS_SUCCESS, sizeof(ULONG)};
}

// Output acts as if an XOFF or XON had come from the bus.
Outcome SetXoff(ControlContext& c) {
  SetOutputStopped(c.locked, c.tables, c.port, true);
  return {STATUS_SUCCESS, 0};
}

Outcome SetXon(ControlContext& c) {
  SetOutputStopped(c.locked, c.tables, c.port, false);
  return {STATUS_SUCCESS, 0};
}

Outcome GetWaitMask(ControlContext& c) { return c.Reply(c.port.waitMask); }

// The set-mask request completes before the wait it releases.
Outcome SetWaitMask(ControlContext& c) {
  const ULONG mask = c.InputUlong();
  if ((mask & ~EV_VALID_MASK) != 0) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  c.port.waitMask = mask;
  if (c.port.waitRequest != nullptr) {
    Tracef(c.platform, "ControlCode: %x, Irp: %p", static_cast<unsigned>(c.request.ControlCode()),
           static_cast<void*>(c.port.waitRequest));
    ReleaseWait(c.locked, c.port, STATUS_SUCCESS, 0);
    c.locked.CurrentCompletesFirst();
  }
  return {STATUS_SUCCESS, 0};
}

Outcome WaitOnMask(ControlContext& c) {
  if (c.port.waitRequest != nullptr) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  c.port.waitRequest = &c.request;
  return {Hold(c.request), 0};
}

}  // namespace

const ControlRow kSerialEventRows[] = {
    {IOCTL_SERIAL_SET_QUEUE_SIZE, sizeof(SERIAL_QUEUE_SIZE), 0, SetQueueSize},
    {IOCTL_SERIAL_PURGE, sizeof(ULONG), 0, Purge},
    {IOCTL_SERIAL_SET_XOFF, 0, 0, SetXoff},
    {IOCTL_SERIAL_SET_XON, 0, 0, SetXon},
    {IOCTL_SERIAL_GET_WAIT_MASK, 0, sizeof(ULONG), GetWaitMask},
    {IOCTL_SERIAL_SET_WAIT_MASK, sizeof(ULONG), 0, SetWaitMask},
    {IOCTL_SERIAL_WAIT_ON_MASK, 0, sizeof(ULONG), WaitOnMask},
};
const ULONG kSerialEventRowCount = sizeof kSerialEventRows / sizeof kSerialEventRows[0];

}  // namespace qelvcan
