// A driver port that answers the qelvcan signature and the device count but
// holds every POLL until the caller cancels it (it has a cancel routine) or
// the handle is cleaned up: the bridge's port thread meets a request that
// runs out of time on every cycle.
#include "stand_in_drivers.h"

#include <common/qelvcan_ioctl.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "stand_in_common.h"

namespace stand_ins {
namespace {

constexpr const char* kService = "stallport";
constexpr const char* kHardwareId = "Root\\stallport";

// held links the pending POLL IRPs through Tail.Overlay.ListEntry under lock. The two counters are
// atomics and are read without the lock.
struct StallState {
  std::mutex lock;
  LIST_ENTRY held;
  std::atomic<int> polls{0};
  std::atomic<int> cancelled{0};
  StallState() { InitializeListHead(&held); }
};

StallState& Stall() {
  static auto* state = new StallState;
  return *state;
}

void CancelPoll(PDEVICE_OBJECT, PIRP irp) {
  // A cancel routine is entered holding the cancel spin lock, which must be released at the IRP's
  // CancelIrql. The I/O manager clears the cancel routine before calling it, so cleanup skips this
  // IRP and it is completed only here.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  {
    std::lock_guard guard(Stall().lock);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  }
  Stall().cancelled.fetch_add(1);
  CompleteWith(irp, STATUS_CANCELLED);
}

NTSTATUS HoldPoll(PIRP irp) {
  // Counts every POLL, including ones later ended by cleanup.
  Stall().polls.fetch_add(1);
  // Marking, linking and setting the cancel routine all happen under lock. A CancelPoll that
  // starts at once therefore waits for the lock and finds the IRP already on the list.
  std::lock_guard guard(Stall().lock);
  IoMarkIrpPending(irp);
  InsertTailList(&Stall().held, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, CancelPoll);
  return STATUS_PENDING;
}

NTSTATUS Reply(PIRP irp, ULONG value, ULONG outSize) {
  // The value is four bytes; an output of 3 bytes fails with STATUS_BUFFER_TOO_SMALL.
  if (outSize < sizeof value) {
    return CompleteWith(irp, STATUS_BUFFER_TOO_SMALL);
  }
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &value, sizeof value);
  return CompleteWith(irp, STATUS_SUCCESS, sizeof value);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  switch (parameters.IoControlCode) {
    case IOCTL_QELVCAN_GET_SIGNATURE:
      return Reply(irp, QELVCAN_SIGNATURE, parameters.OutputBufferLength);
    case IOCTL_QELVCAN_GET_DEVICE_COUNT:
      return Reply(irp, 1, parameters.OutputBufferLength);
    case IOCTL_QELVCAN_POLL:
      return HoldPoll(irp);
    default:
      return CompleteWith(irp, STATUS_SUCCESS);
  }
}

// Ends the held polls whose cancel routine has not started.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
  LIST_ENTRY ended;
  // Claimed IRPs are moved to this local list so they are completed after the lock is released.
  InitializeListHead(&ended);
  {
    std::lock_guard guard(Stall().lock);
    for (PLIST_ENTRY entry = Stall().held.Flink; entry != &Stall().held;) {
      PIRP poll = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
      // Advances before moving the entry, because moving it rewrites its Flink.
      entry = entry->Flink;
      // A non-null previous routine means cancellation has not claimed this IRP, so cleanup now
      // owns it. A null one leaves the IRP to CancelPoll. Every held POLL is ended here, whichever
      // handle sent it.
      if (IoSetCancelRoutine(poll, nullptr) != nullptr) {
        RemoveEntryList(&poll->Tail.Overlay.ListEntry);
        InsertTailList(&ended, &poll->Tail.Overlay.ListEntry);
      }
    }
  }
  while (!IsListEmpty(&ended)) {
    PLIST_ENTRY entry = RemoveHeadList(&ended);
    // The cancelled counter is not raised here; it counts only CancelPoll's completions.
    CompleteWith(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), STATUS_CANCELLED);
  }
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchComPortPnp;
  driver->DriverExtension->AddDevice = AddUnnamedDevice;
  return STATUS_SUCCESS;
}

}  // namespace

void InstallStallingChannel() {
  InstallOnRootNode(kService, kHardwareId, DriverEntry);
}

int StallingChannelPolls() { return Stall().polls.load(); }
int StallingChannelCancels() { return Stall().cancelled.load(); }

}  // namespace stand_ins
