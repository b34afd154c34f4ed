// Dispatch pieces shared by the stand-in drivers.
#include "stand_in_common.h"

#include "substrate/substrate_testing.h"

namespace stand_ins {
namespace {

// GUID_DEVINTERFACE_COMPORT {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0,
                                    {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Completion routine set by ForwardAndWait. It wakes the waiting thread, then returns
// STATUS_MORE_PROCESSING_REQUIRED so that completion stops here and the request stays with the
// caller, which must complete it itself (Pnp does so through CompleteWith).
NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The start down the stack first, then the COM port interface when
// `comPort`; everything else passes down.
NTSTATUS Pnp(PDEVICE_OBJECT device, PIRP irp, bool comPort) {
  auto* ext = static_cast<StandInExtension*>(device->DeviceExtension);
  // Any minor code other than the start gives up this driver's stack location and goes down
  // unchanged; the result is the lower driver's.
  if (IoGetCurrentIrpStackLocation(irp)->MinorFunction != IRP_MN_START_DEVICE) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
  }
  // The start goes down first and is waited for, and its status decides whether the interface
  // steps run at all.
  NTSTATUS status = ForwardAndWait(ext, irp);
  if (NT_SUCCESS(status) && comPort) {
    // The interface is registered on ext->lower, the device the attach returned. Its name is kept
    // in ext->interfaceName for the enable. A failure here skips the enable and becomes the
    // start's status.
    status = IoRegisterDeviceInterface(ext->lower, &kComPortInterface, nullptr,
                                       &ext->interfaceName);
  }
  if (NT_SUCCESS(status) && comPort) {
    status = IoSetDeviceInterfaceState(&ext->interfaceName, TRUE);
  }
  // The request is completed exactly once here, because SignalEvent's return kept it from
  // finishing below.
  return CompleteWith(irp, status);
}

}  // namespace

void RequestLog::AddCode(ULONG code) {
  // Every member takes the same lock, so the log can be filled and read from any thread.
  std::lock_guard guard(lock);
  codes.push_back(code);
}

void RequestLog::AddOpen(const std::string& remaining) {
  std::lock_guard guard(lock);
  opens.push_back(remaining);
}

std::vector<ULONG> RequestLog::Codes() {
  std::lock_guard guard(lock);
  // Returns a copy made under the lock, so the caller can walk it while other threads keep
  // appending.
  return codes;
}

std::vector<std::string> RequestLog::Opens() {
  std::lock_guard guard(lock);
  return opens;
}

NTSTATUS CompleteWith(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Hands back the status it set, so dispatch routines can return this call's result directly.
  return status;
}

NTSTATUS CompleteSuccess(PDEVICE_OBJECT, PIRP irp) { return CompleteWith(irp, STATUS_SUCCESS); }

std::string RemainingName(PIRP irp) {
  const UNICODE_STRING& name = IoGetCurrentIrpStackLocation(irp)->FileObject->FileName;
  std::string text;
  // Length counts bytes, so a 10-byte name gives 5 characters. Each UTF-16 unit keeps only its low
  // byte.
  for (USHORT i = 0; i < name.Length / 2; ++i) {
    text += static_cast<char>(name.Buffer[i]);
  }
  return text;
}

NTSTATUS ForwardAndWait(StandInExtension* ext, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
  // The wait happens only on STATUS_PENDING. Otherwise SignalEvent has already run, and the final
  // status is read from IoStatus rather than from the call's return.
  if (IoCallDriver(ext->lower, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return irp->IoStatus.Status;
}

NTSTATUS AddStandInDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical, PUNICODE_STRING name,
                          PDEVICE_OBJECT* device) {
  const NTSTATUS status = IoCreateDevice(driver, sizeof(StandInExtension), name,
                                         FILE_DEVICE_UNKNOWN, 0, FALSE, device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  auto* ext = static_cast<StandInExtension*>((*device)->DeviceExtension);
  ext->self = *device;
  // The device is marked for buffered I/O and its initializing flag is cleared, so requests can
  // reach it. The lower device is whatever the attach returned.
  ext->lower = IoAttachDeviceToDeviceStack(*device, physical);
  (*device)->Flags |= DO_BUFFERED_IO;
  (*device)->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS AddUnnamedDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  PDEVICE_OBJECT device = nullptr;
  // The created device is not kept here; it is reached later through the stack it was attached to.
  return AddStandInDevice(driver, physical, nullptr, &device);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) { return Pnp(device, irp, false); }

NTSTATUS DispatchComPortPnp(PDEVICE_OBJECT device, PIRP irp) { return Pnp(device, irp, true); }

void InstallOnRootNode(const char* service, const char* hardwareId, PDRIVER_INITIALIZE entry) {
  substrate_testing::RegisterDriver(service, entry);
  substrate_testing::BindService(hardwareId, service);
  // The node is added last, because adding it starts the driver bound to its id, so the
  // registration and binding must already exist.
  substrate_testing::AddRootDeviceNode(hardwareId, 0);
}

}  // namespace stand_ins
