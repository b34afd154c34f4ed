// The legacy platform's VxD stand-in: a named device with the link
// "QVSERIAL.VXD" that names ports (success, nothing kept) and lists the COM
// numbers the test gave it.
#include "stand_in_drivers.h"

#include <common/qelvcan_ioctl.h>

#include <cstring>
#include <mutex>

#include "stand_in_common.h"

namespace stand_ins {
namespace {

constexpr const char* kService = "qvserial";
constexpr const char* kHardwareId = "Root\\qvserial";

// One mutex guards both comList and pollInputs. comList is set by InstallLegacyVxd and read by
// LIST_COM.
struct LegacyState {
  std::mutex lock;
  std::vector<ULONG> comList;
  std::vector<ULONG> pollInputs;  // the 32-bit input of each POLL, 0 when shorter
  RequestLog log;
};

LegacyState& Legacy() {
  // Allocated once and never deleted, so no static destructor ever runs for it.
  static auto* state = new LegacyState;
  return *state;
}

NTSTATUS ListCom(PIRP irp, ULONG outSize) {
  // Copies the list under the lock and releases the lock before touching the IRP.
  std::vector<ULONG> list;
  {
    std::lock_guard guard(Legacy().lock);
    list = Legacy().comList;
  }
  // Four bytes per COM number. For example, {5, 6} needs 8 bytes, and an output of 4 bytes
  // completes with STATUS_BUFFER_TOO_SMALL and nothing copied. An empty list needs 0 bytes and
  // succeeds even with no output buffer.
  const ULONG bytes = static_cast<ULONG>(list.size() * sizeof(ULONG));
  if (outSize < bytes) {
    return CompleteWith(irp, STATUS_BUFFER_TOO_SMALL);
  }
  std::memcpy(irp->AssociatedIrp.SystemBuffer, list.data(), bytes);
  return CompleteWith(irp, STATUS_SUCCESS, bytes);
}

// Records the POLL's input; the legacy driver has nothing to collect here.
NTSTATUS Poll(PIRP irp, ULONG inSize) {
  ULONG input = 0;
  // An input shorter than four bytes is recorded as 0, so it cannot be told apart from a POLL
  // whose input is 0.
  if (inSize >= sizeof input) {
    std::memcpy(&input, irp->AssociatedIrp.SystemBuffer, sizeof input);
  }
  std::lock_guard guard(Legacy().lock);
  Legacy().pollInputs.push_back(input);
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  // Every code is logged before dispatch, including the ones refused by the default case.
  Legacy().log.AddCode(parameters.IoControlCode);
  switch (parameters.IoControlCode) {
    // Succeeds without reading its input, so nothing about the assignment is kept.
    case IOCTL_QELVCAN_ASSIGN_COM:
      return CompleteWith(irp, STATUS_SUCCESS);
    case IOCTL_QELVCAN_LIST_COM:
      return ListCom(irp, parameters.OutputBufferLength);
    case IOCTL_QELVCAN_POLL:
      return Poll(irp, parameters.InputBufferLength);
    default:
      return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\QVSerial");
  PDEVICE_OBJECT device = nullptr;
  // The link is made only when the named device was created. The status returned is then the
  // link's.
  NTSTATUS status = AddStandInDevice(driver, physical, &name, &device);
  if (NT_SUCCESS(status)) {
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, u"\\DosDevices\\QVSERIAL.VXD");
    status = IoCreateSymbolicLink(&link, &name);
  }
  return status;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_CLEANUP] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_CLOSE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverExtension->AddDevice = AddDevice;
  return STATUS_SUCCESS;
}

}  // namespace

// Replaces any earlier list. The list is stored before the driver is installed, so it is in place
// before any LIST_COM request can arrive.
void InstallLegacyVxd(const std::vector<ULONG>& comList) {
  {
    std::lock_guard guard(Legacy().lock);
    Legacy().comList = comList;
  }
  InstallOnRootNode(kService, kHardwareId, DriverEntry);
}

std::vector<ULONG> LegacyVxdPollInputs() {
  std::lock_guard guard(Legacy().lock);
  // Returns a copy taken under the lock.
  return Legacy().pollInputs;
}

std::vector<ULONG> LegacyVxdRequests() { return Legacy().log.Codes(); }

}  // namespace stand_ins
