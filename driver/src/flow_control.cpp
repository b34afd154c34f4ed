// Received bytes on their way into the receive ring: software flow control
// of the port's output (automatic transmit control: XOFF stops it, XON
// resumes it, neither reaches the reader) and the count of bytes a full
// receive ring loses (a queue overrun, reported by GET_COMMSTATUS).
#include "driver_internal.h"

namespace qelvcan {
namespace {

// Stores a run of received bytes; what does not fit overwrites the oldest
// (of a run longer than the ring, only its first bytes stay) and is counted.
void PutCounted(PortRecord& port, const UCHAR* data, ULONG length) {
  const ULONG room = port.receive.Free();
  if (length > room && port.receive.Present()) {
    port.errors |= SERIAL_ERROR_QUEUEOVERRUN;
    port.overrunBytes += length - room;
  }
  port.receive.Put(data, length);
}

}  // namespace

void SetOutputStopped(LockedSection& locked, DriverTables& tables, PortRecord& port, bool stopped) {
  const bool resumed = port.outputStopped && !stopped;
  port.outputStopped = stopped;
  if (resumed && HasTimedWork(port)) {
    WakePortThread(locked, tables);  // the waiting bytes may go again
  }
}

ULONG PutReceived(LockedSection& locked, DriverTables& tables, PortRecord& port, const UCHAR* data,
                  ULONG length) {
  if ((port.handflow.FlowReplace & SERIAL_AUTO_TRANSMIT) == 0) {
    PutCounted(port, data, length);
    return length;
  }
  ULONG stored = 0;
  ULONG runStart = 0;
  for (ULONG i = 0; i < length; ++i) {
    const UCHAR byte = data[i];
    if (byte != port.chars.XoffChar && byte != port.chars.XonChar) {
      continue;
    }
    PutCounted(port, data + runStart, i - runStart);
    stored += i - runStart;
    runStart = i + 1;
    SetOutputStopped(locked, tables, port, byte == port.chars.XoffChar);
  }
  PutCounted(port, data + runStart, length - runStart);
  return stored + length - runStart;
}

}  // namespace qelvcan
