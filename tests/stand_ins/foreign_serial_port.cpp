// A COM port of another serial driver: it registers a COM port interface,
// accepts every open (application or with a remaining name) and refuses every
// device control request, so it never answers the qelvcan signature.
#include "stand_in_drivers.h"

#include "stand_in_common.h"

namespace stand_ins {
namespace {

constexpr const char* kService = "otherserial";
constexpr const char* kHardwareId = "Acpi\\otherserial";

RequestLog& Log() {
  static auto* log = new RequestLog;
  return *log;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT, PIRP irp) {
  Log().AddOpen(RemainingName(irp));
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  Log().AddCode(IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode);
  return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_CLOSE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchComPortPnp;
  driver->DriverExtension->AddDevice = AddUnnamedDevice;
  return STATUS_SUCCESS;
}

}  // namespace

void InstallForeignSerialPort() {
  InstallOnRootNode(kService, kHardwareId, DriverEntry);
}

std::vector<ULONG> ForeignSerialRequests() { return Log().Codes(); }
std::vector<std::string> ForeignSerialOpens() { return Log().Opens(); }

}  // namespace stand_ins
