// Dispatch pieces shared by the stand-in drivers.
#include "stand_in_common.h"

namespace stand_ins {
namespace {

NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

void RequestLog::AddCode(ULONG code) {
  std::lock_guard guard(lock);
  codes.push_back(code);
}

void RequestLog::AddOpen(const std::string& remaining) {
  std::lock_guard guard(lock);
  opens.push_back(remaining);
}

std::vector<ULONG> RequestLog::Codes() {
  std::lock_guard guard(lock);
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
  return status;
}

NTSTATUS CompleteSuccess(PDEVICE_OBJECT, PIRP irp) { return CompleteWith(irp, STATUS_SUCCESS); }

std::string RemainingName(PIRP irp) {
  const UNICODE_STRING& name = IoGetCurrentIrpStackLocation(irp)->FileObject->FileName;
  std::string text;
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
  ext->lower = IoAttachDeviceToDeviceStack(*device, physical);
  (*device)->Flags |= DO_BUFFERED_IO;
  (*device)->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

}  // namespace stand_ins
