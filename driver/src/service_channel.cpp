// The data requests of the service channel: POLL collects transmit data as
// port data records (no more per port than the bridge has room for), refills
// the transmit rings from waiting writes and runs the per-port timers;
// PUSH_RX delivers received records to the ports and wakes readers and
// wait-on-mask requests.
#include <algorithm>

#include "driver_internal.h"

namespace qelvcan {
namespace {

// Read time-out: cancels the held reads once the effective timeout (ms) has
// passed. The received bytes stay in the ring.
void RunReadTimeout(ControlContext& c, PortRecord& port, LONGLONG now, LONGLONG tickLength) {
  const ULONG timeout = port.readTimeout;
  if (timeout == 0 || timeout == kInfinite || port.readQueue.Empty()) {
    return;
  }
  const LONGLONG elapsedMs = ((now - port.readStart) * tickLength) / 10'000;
  if (elapsedMs >= 0 && elapsedMs >= LONGLONG{timeout}) {
    CancelQueue(c.locked, port.readQueue);
  }
}

// Write pacing: completes the held paced writes once the interval has passed
// and starts a fresh one-second interval. Waiting writes are not paced; a
// write that waited behind a paced one begins when that one ends.
void RunWritePacing(ControlContext& c, PortRecord& port, LONGLONG now, LONGLONG tickLength) {
  Request* first = port.writeQueue.Front();
  const LONGLONG elapsed = (now - port.writeStart) * tickLength;
  if ((first != nullptr && WaitingWrite(*first)) || elapsed < 0 ||
      static_cast<ULONGLONG>(elapsed) < port.writeInterval) {
    return;
  }
  port.writeStart = now;
  port.writeInterval = kPacingOneSecond;
  if (first != nullptr && first->link != nullptr && WaitingWrite(*first->link)) {
    FinishWrite(c.locked, port, *first, STATUS_SUCCESS, first->InputLength());
    RefillTransmit(port);
    return;
  }
  EndWrites(c.locked, port, STATUS_SUCCESS);
}

// Events of the held wait raised by `length` bytes of `data` arriving.
ULONG RaisedEvents(Platform& platform, const PortRecord& port, const UCHAR* data, ULONG length,
                   bool overrun) {
  ULONG events = 0;
  if ((port.waitMask & EV_RXCHAR) != 0) {
    events |= EV_RXCHAR;
    platform.Trace("Wake Up RXCHAR\n");
  }
  if ((port.waitMask & EV_RXFLAG) != 0 && length > 0 &&
      std::find(data, data + length, port.chars.EventChar) != data + length) {
    events |= EV_RXFLAG;
    platform.Trace("Wake Up RXFLAG\n");
  }
  if ((port.waitMask & EV_RX80FULL) != 0 &&
      port.receivedBytes + port.receivedBytes / 4 >= port.receiveSize) {
    events |= EV_RX80FULL;
    platform.Trace("Wake Up RX80FULL\n");
  }
  if ((port.waitMask & EV_ERR) != 0 && overrun) {
    events |= EV_ERR;
  }
  return events;
}

void DeliverRecord(ControlContext& c, ULONG comNumber, const UCHAR* data, ULONG length) {
  if (comNumber == 0 || comNumber > QELVCAN_MAX_COM) {
    return;
  }
  PortRecord* port = c.tables.comTable[comNumber];
  if (port == nullptr || !port->appOpen) {
    return;
  }
  port->receivedBytes += length;
  const ULONG overrunBefore = port->overrunBytes;
  if (PutReceived(c.locked, c.tables, *port, data, length) == 0 && length > 0) {
    return;  // flow control characters only: nothing for the reader
  }
  ULONG events = 0;
  if (port->waitRequest != nullptr) {
    events = RaisedEvents(c.platform, *port, data, length, port->overrunBytes != overrunBefore);
  } else {
    c.platform.Trace("No Waiting Irp On Mask\n");
  }
  if (Request* read = port->readQueue.Pop()) {
    c.platform.Trace("pendingMaskIrp\n");
    DeliverRead(c.platform, c.locked, *port, *read, false);
  }
  if (events != 0) {
    Tracef(c.platform, "needWakeUpWaitOnMask %d\n", static_cast<int>(events));
    ReleaseWait(c.locked, *port, STATUS_SUCCESS, events);
  }
}

}  // namespace

void NoteRooms(DriverTables& tables, Request& request) {
  const ULONG entries = request.InputLength() / sizeof(ULONG);
  for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
    PortRecord* port = tables.comTable[com];
    if (port != nullptr && port->appOpen) {
      ULONG room = QELVCAN_POLL_NO_LIMIT;
      if (com <= entries) {
        std::memcpy(&room, request.Buffer() + (com - 1) * sizeof(ULONG), sizeof room);
      }
      port->pollRoom = room;
    }
  }
}

ULONG CollectTransmit(PortRecord& port, ULONG comNumber, UCHAR* out, ULONG offset, ULONG size) {
  if (port.transmit.Count() == 0 || port.outputStopped || port.pollRoom == 0 ||
      size - offset <= QELVCAN_PORT_DATA_HEADER) {
    return offset;
  }
  UCHAR* record = out + offset;
  const ULONG limit = std::min(size - offset - QELVCAN_PORT_DATA_HEADER, port.pollRoom);
  const ULONG taken = port.transmit.Take(record + QELVCAN_PORT_DATA_HEADER, limit);
  port.pollRoom -= taken;
  WritePortDataHeader(record, static_cast<USHORT>(comNumber), taken);
  return offset + QELVCAN_PORT_DATA_HEADER + taken;
}

Outcome HandlePoll(ControlContext& c) {
  WakePortThread(c.locked, c.tables);  // the port thread is awake
  if (c.tables.appOpenCount == 0) {
    return {STATUS_SUCCESS, 0};
  }
  const LONGLONG now = c.platform.TickCount();
  const LONGLONG tickLength = c.platform.TickLength();
  UCHAR* out = c.request.Buffer();
  const ULONG size = c.request.OutputLength();
  NoteRooms(c.tables, c.request);
  ULONG offset = 0;
  for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
    PortRecord* port = c.tables.comTable[com];
    if (port == nullptr || !port->appOpen) {
      continue;
    }
    RunReadTimeout(c, *port, now, tickLength);
    offset = CollectTransmit(*port, com, out, offset, size);
    RefillTransmit(*port);
    RunWriteTimeout(c.locked, *port, now, tickLength);
    RunWritePacing(c, *port, now, tickLength);
  }
  return {STATUS_SUCCESS, offset};
}

// Records whose header or data would run past the input end the walk; the
// records before them are delivered.
Outcome HandlePushRx(ControlContext& c) {
  const ULONG size = c.request.InputLength();
  ForEachPortRecord(c.request.Buffer(), size, [&c](USHORT com, const UCHAR* data, ULONG length) {
    DeliverRecord(c, com, data, length);
  });
  return {STATUS_SUCCESS, size};
}

}  // namespace qelvcan
