// A COM port of another serial driver: it registers a COM port interface,
// accepts every open (application or with a remaining name) and refuses every
// device control request, so it never answers the qelvcan signature.
#include "stand_in_drivers.h"

#include "kernel/substrate_testing.h"
#include "stand_in_common.h"

namespace stand_ins {
namespace {

constexpr const char* kService = "otherserial";
constexpr const char* kHardwareId = "Acpi\\otherserial";
// GUID_DEVINTERFACE_COMPORT {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0,
                                    {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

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
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_CLOSE] = CompleteSuccess;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverExtension->AddDevice = AddDevice;
  return STATUS_SUCCESS;
}

}  // namespace

void InstallForeignSerialPort() {
  substrate_testing::RegisterDriver(kService, DriverEntry);
  substrate_testing::BindService(kHardwareId, kService);
  substrate_testing::AddRootDeviceNode(kHardwareId, 0);
}

std::vector<ULONG> ForeignSerialRequests() { return Log().Codes(); }
std::vector<std::string> ForeignSerialOpens() { return Log().Opens(); }

}  // namespace stand_ins
