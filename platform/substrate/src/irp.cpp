// I/O request packets: allocation with their stack locations, passing down
// (IofCallDriver), completion with completion routines, cancellation.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "machine.h"

namespace {

// Builds I/O request packets whose stack locations live in a separate array owned by a per-request
// context, and moves them down and back up a driver stack. AllocateIrp points the current location
// one past the top. Each IofCallDriver step moves it down one and calls the device's dispatch
// routine. IofCompleteRequest walks it back up, running completion routines until it passes the
// top, then calls the context's on_complete hook and drops a reference through ReleaseIrp.
// SendAndWait installs that hook and blocks until it fires, and cancellation goes through one
// shared cancel spin lock and an atomically exchanged cancel routine.
std::atomic<ULONGLONG> next_request_id{1};
// One lock guards the cancel state of every request; IoAcquireCancelSpinLock and
// IoReleaseCancelSpinLock take and drop it.
KSPIN_LOCK cancel_lock = 0;

// A cancelled request with SL_INVOKE_ON_CANCEL runs the routine; otherwise the status picks the
// success or error bit, so a failed request whose routine asked only for SL_INVOKE_ON_SUCCESS
// skips it.
bool RoutineApplies(PIRP irp, UCHAR control) {
  if (irp->Cancel && (control & SL_INVOKE_ON_CANCEL) != 0) {
    return true;
  }
  return (control & (NT_SUCCESS(irp->IoStatus.Status) ? SL_INVOKE_ON_SUCCESS
                                                      : SL_INVOKE_ON_ERROR)) != 0;
}

}  // namespace

namespace substrate {

// Stack locations 1..stack_size, plus location 0 that stays unused, so that
// a driver preparing a next location on the last one writes no foreign
// memory; IofCallDriver refuses to go there.
PIRP AllocateIrp(CCHAR stack_size) {
  auto* irp = new IRP{};
  auto* context = new IRP_SUBSTRATE_CONTEXT;
  context->id = next_request_id++;
  context->stack = new IO_STACK_LOCATION[stack_size + 1]{};
  irp->Size = sizeof(IRP);
  irp->StackCount = stack_size;
  // Example: stack_size 2 gives locations 0..2, CurrentLocation 3 and a pointer one past location
  // 2, so the first IoGetNextIrpStackLocation yields location 2.
  irp->CurrentLocation = static_cast<CCHAR>(stack_size + 1);
  irp->Tail.Overlay.CurrentStackLocation = context->stack + stack_size + 1;
  irp->RequestorMode = UserMode;
  irp->SubstrateContext = context;
  return irp;
}

void ReleaseIrp(PIRP irp) {
  IRP_SUBSTRATE_CONTEXT* context = irp->SubstrateContext;
  // fetch_sub returns the count before the decrement, so only the caller that takes it from 1 to 0
  // frees the locations, the context and the packet.
  if (context->references.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  delete[] context->stack;
  delete context;
  delete irp;
}

Outcome SendAndWait(PDEVICE_OBJECT device, PIRP irp) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    Outcome outcome{};
  };
  // Shared so the Waiter lives as long as the hook copy held in the context; done covers a
  // completion that happens inside IofCallDriver before the wait starts.
  auto waiter = std::make_shared<Waiter>();
  irp->SubstrateContext->on_complete = [waiter](PIRP completed) {
    std::lock_guard lock(waiter->mutex);
    waiter->outcome = {completed->IoStatus.Status, completed->IoStatus.Information};
    waiter->done = true;
    waiter->done_changed.notify_all();
  };
  IofCallDriver(device, irp);
  std::unique_lock lock(waiter->mutex);
  waiter->done_changed.wait(lock, [&] { return waiter->done; });
  return waiter->outcome;
}

// The caller holds a reference to the request, so it stays valid while its
// cancel routine runs even if the driver completes it meanwhile.
void CancelRequest(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  irp->Cancel = TRUE;
  // Exchanging with null lets only one of this code and a driver clearing the routine obtain it;
  // with none set the request is only flagged as cancelled.
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return;
  }
  // The cancel spin lock stays held into the routine, which gets the saved level in CancelIrql for
  // releasing it.
  irp->CancelIrql = irql;
  routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
}

}  // namespace substrate

extern "C" NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  // Location 1 is the last usable one; going further would reach the spare location 0, so the
  // request is completed with an error from where it stands.
  if (irp->CurrentLocation <= 1) {
    DbgPrint("IofCallDriver: no stack location left for the request\n");
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IofCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  irp->CurrentLocation--;
  irp->Tail.Overlay.CurrentStackLocation--;
  PIO_STACK_LOCATION location = irp->Tail.Overlay.CurrentStackLocation;
  location->DeviceObject = device;
  return device->DriverObject->MajorFunction[location->MajorFunction](device, irp);
}

extern "C" void IofCompleteRequest(PIRP irp, CCHAR) {
  for (;;) {
    PIO_STACK_LOCATION location = irp->Tail.Overlay.CurrentStackLocation;
    // Past StackCount means every location has been unwound and only the originator's hook
    // remains.
    const bool beyond_top = irp->CurrentLocation > irp->StackCount;
    if (beyond_top) {
      break;
    }
    irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
    const PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
    void* context = location->Context;
    const UCHAR control = location->Control;
    // Routine, context and control were read before moving up: the routine was stored in the lower
    // location by the device above, and is called with that upper device, or null once past the
    // top.
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
    const bool at_top = irp->CurrentLocation > irp->StackCount;
    if (routine != nullptr && RoutineApplies(irp, control)) {
      PDEVICE_OBJECT device =
          at_top ? nullptr : irp->Tail.Overlay.CurrentStackLocation->DeviceObject;
      // STATUS_MORE_PROCESSING_REQUIRED leaves the request alive at the location reached; a later
      // IofCompleteRequest resumes the walk from there.
      if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) {
        return;
      }
    } else if (irp->PendingReturned && !at_top) {
      // With no routine run, a pending mark from below is carried up to the next location.
      IoMarkIrpPending(irp);
    }
  }
  if (auto& on_complete = irp->SubstrateContext->on_complete) {
    on_complete(irp);
  }
  substrate::ReleaseIrp(irp);
}

extern "C" PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
  return std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(routine);
}

extern "C" void IoAcquireCancelSpinLock(PKIRQL irql) { *irql = KfAcquireSpinLock(&cancel_lock); }

extern "C" void IoReleaseCancelSpinLock(KIRQL irql) { KfReleaseSpinLock(&cancel_lock, irql); }

extern "C" void PoStartNextPowerIrp(PIRP) {}

extern "C" NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  return IofCallDriver(device, irp);
}
