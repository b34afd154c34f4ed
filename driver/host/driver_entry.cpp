// Entry point of the qelvcan driver: makes the driver logic and installs the
// dispatch table; the create, close, clean-up, read, write and device control
// routines hand each IRP to the logic.
#include <optional>

#include "host_driver.h"
#include "irp_request.h"
#include "kernel_platform.h"
#include "port_extension.h"

namespace qelvcan::host {
namespace {

// The driver stays loaded for the machine's life: neither object is destroyed
// at process exit, when handles closed by other libraries' static
// destructors may still reach the dispatch routines.
KernelPlatform& ThePlatform() {
  static auto* platform = new KernelPlatform;
  return *platform;
}

std::optional<Driver>& DriverSlot() {
  static auto* driver = new std::optional<Driver>;
  return *driver;
}

// A non-empty remaining file name ("\256") opens the service channel.
bool IsChannel(PIRP irp) {
  const PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  return file != nullptr && file->FileName.Length != 0;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  return TheDriver().Create(Extension(device), IrpRequest::For(irp), IsChannel(irp));
}

NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  return TheDriver().Close(Extension(device), IrpRequest::For(irp), IsChannel(irp));
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  return TheDriver().Cleanup(Extension(device), IrpRequest::For(irp), IsChannel(irp));
}

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
  return TheDriver().Read(Extension(device), IrpRequest::For(irp));
}

NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
  return TheDriver().Write(Extension(device), IrpRequest::For(irp));
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  return TheDriver().DeviceControl(Extension(device), IrpRequest::For(irp), IsChannel(irp));
}

// CancelIo of a held write: the logic ends it under its own lock.
void CancelWrite(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  TheDriver().CancelWrite(Extension(device), IrpRequest::Of(irp));
}

void DriverUnload(PDRIVER_OBJECT) {}

}  // namespace

Driver& TheDriver() { return *DriverSlot(); }

}  // namespace qelvcan::host

// Called once by the I/O manager when the service "qelvcan" is loaded. The
// registry path is not read.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  using namespace qelvcan::host;
  DriverSlot().emplace(ThePlatform());
  IrpRequest::cancelRoutine = CancelWrite;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = DriverUnload;
  return STATUS_SUCCESS;
}
