// Device creation: one port device per device node, named by its device
// slot ("\Device\Qelvcan<slot>") and attached above the node's PDO.
#include <new>

#include "host_driver.h"
#include "port_extension.h"

namespace qelvcan::host {
namespace {

// 258 bytes are 129 UTF-16 units; the string's maximum length keeps one unit back, leaving 128
// characters for the prefix and slot number.
constexpr USHORT kTemporaryNameBytes = 258;

// A zero-terminated copy of `name` from the pool; false on failure.
bool CopyName(UNICODE_STRING& copy, const UNICODE_STRING& name) {
  // One WCHAR beyond the name so the zeroed tail ends the copy: a 30-byte name gets a 32-byte
  // buffer whose Length stays 30.
  const auto bytes = static_cast<USHORT>(name.Length + sizeof(WCHAR));
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTagRing));
  if (buffer == nullptr) {
    return false;
  }
  RtlZeroMemory(buffer, bytes);
  RtlCopyMemory(buffer, name.Buffer, name.Length);
  copy = UNICODE_STRING{name.Length, bytes, buffer};
  return true;
}

// Undoes a half-made device: slot entry, name copy, the device itself.
void Discard(PDEVICE_OBJECT device) {
  PortExtension& port = Extension(device);
  TheDriver().ReleaseSlot(port);
  if (port.deviceName.Buffer != nullptr) {
    ExFreePoolWithTag(port.deviceName.Buffer, kTagRing);
  }
  port.~PortExtension();
  IoDeleteDevice(device);
}

}  // namespace

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
  Driver& logic = TheDriver();
  // The slot is only looked up here; EnterSlot takes it once the device exists, so the early
  // returns before that have nothing to release.
  const ULONG slot = logic.FindFreeSlot();
  if (slot == kNoSlot) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, kTemporaryNameBytes, kTagRing));
  if (buffer == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  UNICODE_STRING name{0, kTemporaryNameBytes - sizeof(WCHAR), buffer};
  NTSTATUS status = BuildNumberedName(name, u"\\Device\\Qelvcan", slot);
  PDEVICE_OBJECT device = nullptr;
  if (NT_SUCCESS(status)) {
    status = IoCreateDevice(driver, sizeof(PortExtension), &name, FILE_DEVICE_SERIAL_PORT,
                            FILE_DEVICE_SECURE_OPEN, TRUE, &device);
  }
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(buffer, kTagRing);
    return status;
  }
  // The extension lives in memory that IoCreateDevice owns, so it is built in place and later
  // destroyed by an explicit destructor call before IoDeleteDevice.
  auto* port = new (device->DeviceExtension) PortExtension();
  logic.EnterSlot(*port, slot);
  const bool named = CopyName(port->deviceName, name);
  // The temporary buffer goes either way; the port keeps its own copy, which the COM link and
  // registry value use later.
  ExFreePoolWithTag(buffer, kTagRing);
  if (!named) {
    Discard(device);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  port->deviceObject = device;
  port->physicalDevice = physicalDevice;
  port->lowerDevice = IoAttachDeviceToDeviceStack(device, physicalDevice);
  if (port->lowerDevice == nullptr) {
    Discard(device);
    return STATUS_UNSUCCESSFUL;
  }
  device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
  // Cleared last, once the extension is filled in and attached.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  logic.CountDevice(true);
  return STATUS_SUCCESS;
}

}  // namespace qelvcan::host
