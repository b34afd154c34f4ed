// Application writes: the transmit ring never overwrites. A write that fits
// is stored at once and held for the time its bytes take at the port's baud
// rate; a write that does not fit waits, and POLL moves its bytes into the
// room the bridge makes by taking bytes out, oldest write first. A waiting
// write stored whole is paced the same way, from when it began (as a UART
// sends every byte of a write at ten bit times a byte, however it was
// buffered); a write queued behind it begins when it ends. A waiting write
// ends at its total write timeout, or by cancel, purge or close, each time
// with the count of its bytes stored.
#include <algorithm>

#include "driver_internal.h"

namespace qelvcan {
namespace {

// Ten bit times per byte in 100 ns units. A baud rate of 0 gives no pacing
// at all.
ULONGLONG PacingInterval(ULONG baudRate, ULONG bytes) {
  if (baudRate == 0) {
    return 0;
  }
  return ULONGLONG{100'000'000u / baudRate} * bytes;
}

// The total write timeout of `write` in ms (multiplier per byte plus
// constant); 0 means none.
ULONGLONG WriteTimeoutMs(const PortRecord& port, const Request& write) {
  return ULONGLONG{port.timeouts.WriteTotalTimeoutMultiplier} * write.InputLength() +
         port.timeouts.WriteTotalTimeoutConstant;
}

// A waiting write is first, or second behind the paced write it waits for.
bool HasWaitingWrite(const PortRecord& port) {
  for (const Request* write = port.writeQueue.Front(); write != nullptr; write = write->link) {
    if (WaitingWrite(*write)) {
      return true;
    }
  }
  return false;
}

// Queues the dispatched write with `stored` bytes in the ring.
NTSTATUS HoldWrite(LockedSection& locked, DriverTables& tables, PortRecord& port, Request& write,
                   ULONG stored) {
  write.SetOutcome(STATUS_PENDING, stored);
  if (!write.ArmCancel()) {
    return locked.FinishCurrent(write, STATUS_CANCELLED, stored);
  }
  port.writeQueue.Push(write);
  HandOverTransmit(locked, tables);  // bytes to collect, a pacing or a refill to run
  return Hold(write);
}

}  // namespace

bool WaitingWrite(const Request& write) { return write.Information() < write.InputLength(); }

bool FinishWrite(LockedSection& locked, PortRecord& port, Request& write, NTSTATUS status,
                 ULONG information) {
  if (!write.DisarmCancel()) {
    return false;
  }
  if (port.writeQueue.Front() == &write) {
    port.writeWaitStart = kNotStarted;  // the next write's wait starts at the next POLL
  }
  port.writeQueue.Remove(write);
  locked.Finish(write, status, information);
  return true;
}

void EndWrites(LockedSection& locked, PortRecord& port, NTSTATUS status, bool waitingOnly) {
  for (Request* write = port.writeQueue.Front(); write != nullptr;) {
    Request* next = write->link;
    if (!waitingOnly || WaitingWrite(*write)) {
      FinishWrite(locked, port, *write, status, write->Information());
    }
    write = next;
  }
}

void RefillTransmit(PortRecord& port) {
  Request* write = port.writeQueue.Front();
  if (write == nullptr || !WaitingWrite(*write) || port.transmit.Free() == 0) {
    return;
  }
  const ULONG stored = write->Information();
  const ULONG length = write->InputLength();
  const ULONG put = port.transmit.Put(write->Buffer() + stored,
                                      std::min(length - stored, port.transmit.Free()));
  write->SetOutcome(STATUS_PENDING, stored + put);
  if (stored + put == length) {
    port.writeInterval = PacingInterval(port.baudRate, length);  // since writeStart, its start
  }
}

void RunWriteTimeout(LockedSection& locked, PortRecord& port, LONGLONG now, LONGLONG tickLength) {
  Request* write = port.writeQueue.Front();
  if (write == nullptr || !WaitingWrite(*write)) {
    return;
  }
  if (port.writeWaitStart == kNotStarted) {
    port.writeWaitStart = now;
    return;
  }
  const ULONGLONG timeout = WriteTimeoutMs(port, *write);
  const LONGLONG elapsedMs = ((now - port.writeWaitStart) * tickLength) / 10'000;
  if (timeout != 0 && elapsedMs >= 0 && ULONGLONG(elapsedMs) >= timeout) {
    FinishWrite(locked, port, *write, STATUS_TIMEOUT, write->Information());
  }
}

ULONG UnstoredWriteBytes(const PortRecord& port) {
  ULONG bytes = 0;
  for (const Request* write = port.writeQueue.Front(); write != nullptr; write = write->link) {
    bytes += write->InputLength() - std::min(write->Information(), write->InputLength());
  }
  return bytes;
}

bool WritesNeedPoll(const PortRecord& port) {
  const Request* write = port.writeQueue.Front();
  if (write == nullptr) {
    return false;
  }
  // Paced writes need POLL's clock; waiting ones its room, unless an XOFF
  // holds the output and no timeout runs.
  return !WaitingWrite(*write) || !port.outputStopped || WriteTimeoutMs(port, *write) != 0;
}

NTSTATUS Driver::Write(PortRecord& port, Request& request) {
  LockedSection locked(platform_);
  const ULONG length = request.InputLength();
  Tracef(platform_, "InputBufferLength:  %d     OutputBufferLength:   %d\n",
         static_cast<int>(length), static_cast<int>(request.OutputLength()));
  Tracef(platform_, "\n total write %d \n", static_cast<int>(length));
  port.lineEnd = 0;
  if (HasWaitingWrite(port)) {
    // Earlier bytes still wait for room: this write waits behind them.
    if (length == 0) {
      return locked.FinishCurrent(request, STATUS_SUCCESS, 0);
    }
    return HoldWrite(locked, tables_, port, request, 0);
  }
  EndWrites(locked, port, STATUS_CANCELLED);  // a newer write ends the paced ones
  ULONG stored = length;
  if (tables_.channelFlag && port.appOpen && tables_.channelPort != nullptr &&
      port.transmit.Present() && length > 0) {
    stored = port.transmit.Put(request.Buffer(), std::min(length, port.transmit.Free()));
  }
  if (stored < length) {
    port.writeWaitStart = platform_.TickCount();
    port.writeStart = port.writeWaitStart;  // its pacing runs from here once stored whole
    return HoldWrite(locked, tables_, port, request, stored);
  }
  if (port.transmit.Count() == 0) {
    return locked.FinishCurrent(request, STATUS_SUCCESS, stored);
  }
  port.writeInterval = PacingInterval(port.baudRate, stored);
  port.writeStart = platform_.TickCount();
  return HoldWrite(locked, tables_, port, request, stored);
}

void Driver::CancelWrite(PortRecord& port, Request& request) {
  LockedSection locked(platform_);
  if (port.writeQueue.Front() == &request) {
    port.writeWaitStart = kNotStarted;
  }
  if (port.writeQueue.Remove(request)) {
    locked.Finish(request, STATUS_CANCELLED, request.Information());
  }
}

}  // namespace qelvcan
