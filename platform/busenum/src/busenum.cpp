// The bus enumerator driver: a function driver on the machine's root bus
// that exposes its device interface, takes the plug-in request and makes a
// child device (a physical device object with the hardware identifier from
// the record) for each accepted request, which the Plug and Play manager
// then hands to the bound driver. Its children are noted in the machine's
// registry and made again when the bus starts, so they outlive a restart.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "busenum/busenum.h"
#include "child_records.h"
#include "substrate/wdm.h"

namespace {

// Device extension of both kinds of device; `is_bus` tells them apart.
struct BusExtension {
  bool is_bus;
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;  // bus: the device it is attached to
  PDEVICE_OBJECT pdo;    // bus: its own physical device object
  UNICODE_STRING interface_name;
  ULONG serial_number;   // child: as given in the record
};

struct BusState {
  std::mutex mutex;
  std::set<ULONG> serial_numbers;  // children in existence
};

BusState& Bus() {
  static auto* state = new BusState;
  return *state;
}

std::atomic<ULONG> refuse_countdown{0};

BusExtension* Extension(PDEVICE_OBJECT device) {
  return static_cast<BusExtension*>(device->DeviceExtension);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes a request to the lower device and waits for it to come back.
NTSTATUS ForwardAndWait(BusExtension* bus, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(bus->lower, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return irp->IoStatus.Status;
}

NTSTATUS MakeChild(BusExtension* bus, const std::u16string& id, ULONG serial);

NTSTATUS BusPnp(BusExtension* bus, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = ForwardAndWait(bus, irp);
      if (NT_SUCCESS(status)) {
        status = IoRegisterDeviceInterface(bus->pdo, &GUID_BUSENUM_INTERFACE_CLASS, nullptr,
                                           &bus->interface_name);
      }
      if (NT_SUCCESS(status)) {
        status = IoSetDeviceInterfaceState(&bus->interface_name, TRUE);
      }
      if (NT_SUCCESS(status)) {
        for (const auto& [serial, id] : busenum::NotedChildren()) {
          MakeChild(bus, id, serial);  // the children of the machine's last run
        }
      }
      return Complete(irp, status);
    }
    case IRP_MN_REMOVE_DEVICE: {
      if (bus->interface_name.Buffer != nullptr) {
        IoSetDeviceInterfaceState(&bus->interface_name, FALSE);
        RtlFreeUnicodeString(&bus->interface_name);
      }
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      const NTSTATUS status = IoCallDriver(bus->lower, irp);
      IoDetachDevice(bus->lower);
      IoDeleteDevice(bus->self);
      return status;
    }
    default:
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      return IoCallDriver(bus->lower, irp);
  }
}

NTSTATUS ChildPnp(BusExtension* child, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_REMOVE_DEVICE: {
      {
        std::lock_guard lock(Bus().mutex);
        Bus().serial_numbers.erase(child->serial_number);
      }
      busenum::ForgetChild(child->serial_number);
      const NTSTATUS status = Complete(irp, STATUS_SUCCESS);
      IoDeleteDevice(child->self);
      return status;
    }
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
      return Complete(irp, STATUS_SUCCESS);
    default:
      return Complete(irp, irp->IoStatus.Status);
  }
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  BusExtension* ext = Extension(device);
  return ext->is_bus ? BusPnp(ext, irp) : ChildPnp(ext, irp);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  BusExtension* ext = Extension(device);
  if (!ext->is_bus) {
    return Complete(irp, STATUS_SUCCESS);
  }
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(ext->lower, irp);
}

NTSTATUS DispatchOpenClose(PDEVICE_OBJECT device, PIRP irp) {
  return Complete(irp, Extension(device)->is_bus ? STATUS_SUCCESS
                                                 : STATUS_INVALID_DEVICE_REQUEST);
}

// The first hardware identifier of a well-formed record, or empty. The
// multi-string must end (two zero characters) inside the record.
std::u16string HardwareId(const unsigned char* data, ULONG length) {
  if (length < offsetof(BUSENUM_PLUGIN_HARDWARE, HardwareIDs)) {
    return {};
  }
  ULONG size;
  std::memcpy(&size, data, sizeof size);
  if (size != offsetof(BUSENUM_PLUGIN_HARDWARE, HardwareIDs)) {
    return {};
  }
  std::u16string ids;
  for (ULONG at = size; at + 1 < length; at += 2) {
    ids += static_cast<char16_t>(data[at] | data[at + 1] << 8);
  }
  const size_t end = ids.find(u'\0');
  if (end == 0 || end == std::u16string::npos || ids.find(std::u16string(2, u'\0')) ==
                                                      std::u16string::npos) {
    return {};
  }
  return ids.substr(0, end);
}

// Makes a child with the hardware identifier and serial number and reports
// it to the Plug and Play manager; refused when the serial number is taken.
NTSTATUS MakeChild(BusExtension* bus, const std::u16string& id, ULONG serial) {
  {
    std::lock_guard lock(Bus().mutex);
    if (!Bus().serial_numbers.insert(serial).second) {
      return STATUS_INVALID_PARAMETER;
    }
  }
  PDEVICE_OBJECT child = nullptr;
  NTSTATUS status = IoCreateDevice(bus->self->DriverObject, sizeof(BusExtension), nullptr,
                                   FILE_DEVICE_BUS_EXTENDER, FILE_AUTOGENERATED_DEVICE_NAME,
                                   FALSE, &child);
  if (!NT_SUCCESS(status)) {
    std::lock_guard lock(Bus().mutex);
    Bus().serial_numbers.erase(serial);
    return status;
  }
  BusExtension* ext = Extension(child);
  ext->self = child;
  ext->serial_number = serial;
  child->Flags &= ~DO_DEVICE_INITIALIZING;
  char instance[16];
  std::snprintf(instance, sizeof instance, "%02u", static_cast<unsigned>(serial));
  const std::u16string instance_id(instance, instance + std::strlen(instance));
  IoReportChildDevice(bus->self, child, id.c_str(), instance_id.c_str());
  return STATUS_SUCCESS;
}

NTSTATUS PlugIn(BusExtension* bus, PIRP irp) {
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  const auto* data = static_cast<const unsigned char*>(irp->AssociatedIrp.SystemBuffer);
  const std::u16string id =
      data == nullptr ? std::u16string() : HardwareId(data, parameters.InputBufferLength);
  if (id.empty()) {
    return Complete(irp, STATUS_INVALID_PARAMETER);
  }
  ULONG serial;
  std::memcpy(&serial, data + 4, sizeof serial);
  const NTSTATUS status = MakeChild(bus, id, serial);
  if (NT_SUCCESS(status)) {
    busenum::NoteChild(serial, id);
  }
  return Complete(irp, status);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  BusExtension* ext = Extension(device);
  const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
  if (!ext->is_bus || code != IOCTL_BUSENUM_PLUGIN_HARDWARE) {
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
  ULONG countdown = refuse_countdown.load();
  while (countdown > 0 && !refuse_countdown.compare_exchange_weak(countdown, countdown - 1)) {
  }
  if (countdown == 1) {
    return Complete(irp, STATUS_UNSUCCESSFUL);
  }
  return PlugIn(ext, irp);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical_device) {
  PDEVICE_OBJECT fdo = nullptr;
  const NTSTATUS status = IoCreateDevice(driver, sizeof(BusExtension), nullptr,
                                         FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &fdo);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  BusExtension* ext = Extension(fdo);
  ext->is_bus = true;
  ext->self = fdo;
  ext->pdo = physical_device;
  ext->lower = IoAttachDeviceToDeviceStack(fdo, physical_device);
  if (ext->lower == nullptr) {
    IoDeleteDevice(fdo);
    return STATUS_UNSUCCESSFUL;
  }
  fdo->Flags |= DO_BUFFERED_IO;
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->DriverExtension->AddDevice = AddDevice;
  return STATUS_SUCCESS;
}

extern "C" __attribute__((visibility("default"))) void BusenumRefuseRequest(ULONG n) {
  refuse_countdown.store(n);
}
