// Ending held requests: cancelled queues, the released wait, delivered reads;
// and the trace helper.
#include <cstdarg>
#include <cstdio>

#include "driver_internal.h"

namespace qelvcan {

void Tracef(Platform& platform, const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts longer lines to 159 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  platform.Trace(text);
}

void CancelQueue(LockedSection& locked, RequestQueue& queue) {
  // Each request is popped before it is finished, so the queue never holds a finished request.
  while (Request* request = queue.Pop()) {
    locked.Finish(*request, STATUS_CANCELLED, 0);
  }
}

void ReleaseWait(LockedSection& locked, PortRecord& port, NTSTATUS status, ULONG events) {
  Request* wait = port.waitRequest;
  if (wait == nullptr) {
    return;
  }
  // waitRequest is cleared before completion. The events are written only on success; any other
  // status reports 0 bytes.
  port.waitRequest = nullptr;
  ULONG information = 0;
  if (status == STATUS_SUCCESS) {
    std::memcpy(wait->Buffer(), &events, sizeof events);
    information = sizeof events;
  }
  locked.Finish(*wait, status, information);
}

NTSTATUS DeliverRead(Platform& platform, LockedSection& locked, PortRecord& port,
                     Request& read, bool current) {
  const ULONG length = read.OutputLength();
  UCHAR* out = read.Buffer();
  // Take moves at most OutputLength bytes.
  const ULONG n = port.receive.Take(out, length);
  Tracef(platform, "InputBufferLength:  %d     OutputBufferLength:   %d\n",
         static_cast<int>(length), static_cast<int>(n));
  // lineEnd changes only when the last byte delivered is CR. For example, "AT*\r" gives 2 and
  // "OK\r" gives 1. Any other ending leaves the previous state.
  if (n > 0 && out[n - 1] == 0x0D) {
    port.lineEnd = (n > 1 && out[n - 2] == 0x2A) ? 2 : 1;
  }
  // A read being dispatched goes through FinishCurrent and returns its status. A held read is
  // finished through Finish and reports success.
  if (current) {
    return locked.FinishCurrent(read, STATUS_SUCCESS, n);
  }
  locked.Finish(read, STATUS_SUCCESS, n);
  return STATUS_SUCCESS;
}

}  // namespace qelvcan
