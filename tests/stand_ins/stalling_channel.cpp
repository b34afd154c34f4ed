// A driver port that answers the qelvcan signature and the device count but
// holds every POLL until the caller cancels it (it has a cancel routine) or
// the handle is cleaned up: the bridge's port thread meets a request that
// runs out of time on every cycle.
#include "stand_in_drivers.h"

#include <common/qelvcan_ioctl.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "kernel/substrate_testing.h"
#include "stand_in_common.h"

namespace stand_ins {
namespace {

constexpr const char* kService = "stallport";
constexpr const char* kHardwareId = "Root\\stallport";
// GUID_DEVINTERFACE_COMPORT {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0,
                                    {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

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
  IoReleaseCancelSpinLock(irp->CancelIrql);
  {
    std::lock_guard guard(Stall().lock);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  }
  Stall().cancelled.fetch_add(1);
  CompleteWith(irp, STATUS_CANCELLED);
}

NTSTATUS HoldPoll(PIRP irp) {
  Stall().polls.fetch_add(1);
  std::lock_guard guard(Stall().lock);
  IoMarkIrpPending(irp);
  InsertTailList(&Stall().held, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, CancelPoll);
  return STATUS_PENDING;
}

NTSTATUS Reply(PIRP irp, ULONG value, ULONG outSize) {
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
  InitializeListHead(&ended);
  {
    std::lock_guard guard(Stall().lock);
    for (PLIST_ENTRY entry = Stall().held.Flink; entry != &Stall().held;) {
      PIRP poll = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
      entry = entry->Flink;
      if (IoSetCancelRoutine(poll, nullptr) != nullptr) {
        RemoveEntryList(&poll->Tail.Overlay.ListEntry);
        InsertTailList(&ended, &poll->Tail.Overlay.ListEntry);
      }
    }
  }
  while (!IsListEmpty(&ended)) {
    PLIST_ENTRY entry = RemoveHeadList(&ended);
    CompleteWith(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), STATUS_CANCELLED);
  }
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS Start(StandInExtension* ext, PIRP irp) {
  NTSTATUS status = ForwardAndWait(ext, irp);
  if (NT_SUCCESS(status)) {
    status = IoRegisterDeviceInterface(ext->lower, &kComPortInterface, nullptr,
                                       &ext->interfaceName);
  }
  if (NT_SUCCESS(status)) {
    status = IoSetDeviceInterfaceState(&ext->interfaceName, TRUE);
  }
  return CompleteWith(irp, status);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<StandInExtension*>(device->DeviceExtension);
  if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_START_DEVICE) {
    return Start(ext, irp);
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  PDEVICE_OBJECT device = nullptr;
  return AddStandInDevice(driver, physical, nullptr, &device);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverExtension->AddDevice = AddDevice;
  return STATUS_SUCCESS;
}

}  // namespace

void InstallStallingChannel() {
  substrate_testing::RegisterDriver(kService, DriverEntry);
  substrate_testing::BindService(kHardwareId, kService);
  substrate_testing::AddRootDeviceNode(kHardwareId, 0);
}

int StallingChannelPolls() { return Stall().polls.load(); }
int StallingChannelCancels() { return Stall().cancelled.load(); }

}  // namespace stand_ins
