// Pieces shared by the driver logic's source files: the device I/O control
// handler shape, buffer access, held-request helpers and the naming steps.
#pragma once

#include <cstring>

#include "locked_section.h"
#include "qelvcan/qelvcan_driver.h"

namespace qelvcan {

inline constexpr ULONGLONG kPacingOneSecond = 10'000'000;  // 100 ns units

// What a device I/O control handler did: a completion status and byte
// count, or STATUS_PENDING when it held the request.
struct Outcome {
  NTSTATUS status;
  ULONG information;
};

struct ControlContext {
  Platform& platform;
  DriverTables& tables;
  LockedSection& locked;
  PortRecord& port;
  Request& request;

  // Reads the ULONG at `offset` of the input; the table row guarantees it
  // lies within the input length.
  ULONG InputUlong(ULONG offset = 0) {
    ULONG value;
    std::memcpy(&value, request.Buffer() + offset, sizeof value);
    return value;
  }
  template <typename T>
  T Input() {
    T value;
    std::memcpy(&value, request.Buffer(), sizeof value);
    return value;
  }
  template <typename T>
  Outcome Reply(const T& value) {
    std::memcpy(request.Buffer(), &value, sizeof value);
    return {STATUS_SUCCESS, sizeof value};
  }
};

using ControlHandler = Outcome (*)(ControlContext&);

struct ControlRow {
  ULONG code;
  ULONG minInput;
  ULONG minOutput;
  ControlHandler handler;
};

// Handlers of the private requests (service_channel.cpp, service_naming.cpp).
Outcome HandlePoll(ControlContext& c);
Outcome HandlePushRx(ControlContext& c);
Outcome HandleAssignCom(ControlContext& c);
Outcome HandleRemoveAllCom(ControlContext& c);
Outcome HandleListCom(ControlContext& c);
Outcome HandleGetDeviceCount(ControlContext& c);
Outcome HandleGetSignature(ControlContext& c);
Outcome HandleGetPortLineControl(ControlContext& c);
Outcome HandleWaitWork(ControlContext& c);

// The rows of the serial requests (serial_settings.cpp, serial_events.cpp).
extern const ControlRow kSerialSettingRows[];
extern const ULONG kSerialSettingRowCount;
extern const ControlRow kSerialEventRows[];
extern const ULONG kSerialEventRowCount;

// Writes a formatted trace line through the platform.
void Tracef(Platform& platform, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends the held IOCTL_QELVCAN_WAIT_WORK (if any) with `status`: the port
// thread has work, or its wait is over.
void WakePortThread(LockedSection& locked, DriverTables& tables, NTSTATUS status = STATUS_SUCCESS);
// Ends the held IOCTL_QELVCAN_WAIT_WORK (if any) with the transmit data of
// every port in its output, as POLL collects it: an application wrote.
void HandOverTransmit(LockedSection& locked, DriverTables& tables);
// Notes each open port's room from the room table in `request`'s input
// (POLL and WAIT_WORK) before the output, which shares the buffer,
// overwrites it.
void NoteRooms(DriverTables& tables, Request& request);
// Appends to out[offset..size) one record of the port's transmit data if
// more than the header fits, the port has room left and no XOFF holds its
// output; uses up that much of the room. The new offset.
ULONG CollectTransmit(PortRecord& port, ULONG comNumber, UCHAR* out, ULONG offset, ULONG size);
// Whether the port has work that only POLL moves on: bytes to collect (not
// while an XOFF holds the output), a held write that POLL paces, refills or
// times out, or a read with a deadline.
bool HasTimedWork(const PortRecord& port);

// Held writes (transmit_flow.cpp). A waiting write has bytes not yet stored
// in the transmit ring; a paced one is stored whole.
bool WaitingWrite(const Request& write);
// Ends a held write unless a cancel has claimed it (then it stays queued for
// CancelWrite); whether it was ended.
bool FinishWrite(LockedSection& locked, PortRecord& port, Request& write, NTSTATUS status,
                 ULONG information);
// Ends every held write (only the waiting ones with `waitingOnly`) with
// `status` and the count of its bytes stored so far.
void EndWrites(LockedSection& locked, PortRecord& port, NTSTATUS status, bool waitingOnly = false);
// Moves bytes of the first write, while it waits, into the room of the
// transmit ring; stored whole, it is paced from its start (writeStart).
void RefillTransmit(PortRecord& port);
// Ends the first waiting write once its total write timeout has passed.
void RunWriteTimeout(LockedSection& locked, PortRecord& port, LONGLONG now, LONGLONG tickLength);
// Whether the held writes need POLL: paced ones its clock, waiting ones its
// room (unless an XOFF holds the output) or their timeout.
bool WritesNeedPoll(const PortRecord& port);
// Bytes of the waiting writes not stored in the transmit ring yet.
ULONG UnstoredWriteBytes(const PortRecord& port);

// Received bytes into the receive ring (flow_control.cpp): with automatic
// transmit control the XON and XOFF characters are taken out and start or
// stop the port's output; bytes the ring has no room for are counted as a
// queue overrun. Returns the number of bytes stored.
ULONG PutReceived(LockedSection& locked, DriverTables& tables, PortRecord& port,
                  const UCHAR* data, ULONG length);
// Stops or resumes the port's output to the bus as an XOFF or XON does.
void SetOutputStopped(LockedSection& locked, DriverTables& tables, PortRecord& port, bool stopped);

// Completes every request of `queue` with STATUS_CANCELLED and 0 bytes.
void CancelQueue(LockedSection& locked, RequestQueue& queue);
// Completes the held wait (if any) with `events` in its buffer.
void ReleaseWait(LockedSection& locked, PortRecord& port, NTSTATUS status, ULONG events);
// Takes bytes from the receive ring into `read`, updates the line-end state
// and finishes the read; `current` tells whether it is the request being
// dispatched. Returns the status.
NTSTATUS DeliverRead(Platform& platform, LockedSection& locked, PortRecord& port,
                     Request& read, bool current);

// Naming steps, called with the naming mutex held and the global lock
// released; they take the global lock only to publish table changes.
NTSTATUS AssignName(Platform& platform, DriverTables& tables, PortRecord& port, ULONG comNumber);
NTSTATUS RemoveName(Platform& platform, DriverTables& tables, PortRecord& port);

}  // namespace qelvcan
