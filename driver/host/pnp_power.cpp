// Plug and Play requests of a port device (start with the serial start
// values and the COM port interface, stop, remove with all names undone)
// and the power pass-through.
#include "host_driver.h"
#include "port_extension.h"

namespace qelvcan::host {
namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0,
                                    {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The lower device gets this IRP with our parameters unchanged; its status is returned as ours.
NTSTATUS PassDown(PortExtension& port, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(port.lowerDevice, irp);
}

// The state left behind is kept so a cancelled query can return to it.
void Enter(PortExtension& port, ULONG state) {
  port.previousPnpState = port.pnpState;
  port.pnpState = state;
}

NTSTATUS OnStartCompleted(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
  // Stops completion here so Start can finish the IRP once the lower drivers have started the
  // device.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Registers the COM port interface (once per device) and enables it.
NTSTATUS EnableInterface(PortExtension& port) {
  // Registered on the first start only; later starts just enable the name kept from then, which
  // Remove frees.
  if (port.interfaceName.Buffer == nullptr) {
    UNICODE_STRING name{};
    const NTSTATUS status =
        IoRegisterDeviceInterface(port.physicalDevice, &kComPortInterface, nullptr, &name);
    if (!NT_SUCCESS(status)) {
      return status;
    }
    port.interfaceName = name;
  }
  return IoSetDeviceInterfaceState(&port.interfaceName, TRUE);
}

NTSTATUS Start(PortExtension& port, PIRP irp) {
  KEVENT started;
  KeInitializeEvent(&started, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, OnStartCompleted, &started, TRUE, TRUE, TRUE);
  NTSTATUS status = IoCallDriver(port.lowerDevice, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&started, Executive, KernelMode, FALSE, nullptr);
  }
  // The lower drivers' result, whether IoCallDriver returned at once or after the wait.
  status = irp->IoStatus.Status;
  if (NT_SUCCESS(status)) {
    TheDriver().ApplyStartValues(port);
    status = EnableInterface(port);
    // The port counts as started only when the interface is enabled too; otherwise that failure
    // becomes the IRP's status.
    if (NT_SUCCESS(status)) {
      Enter(port, kStarted);
    }
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS Remove(PortExtension& port, PIRP irp) {
  // Kept before the extension, which lives inside the device, is destroyed.
  PDEVICE_OBJECT device = port.deviceObject;
  TheDriver().RetirePort(port);
  if (port.interfaceName.Buffer != nullptr) {
    IoSetDeviceInterfaceState(&port.interfaceName, FALSE);
    RtlFreeUnicodeString(&port.interfaceName);
    port.interfaceName = UNICODE_STRING{};
  }
  if (port.deviceName.Buffer != nullptr) {
    ExFreePoolWithTag(port.deviceName.Buffer, kTagRing);
    port.deviceName = UNICODE_STRING{};
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  // Sent down before detaching and deleting, since the lower device is reached through lowerDevice
  // held in the extension.
  const NTSTATUS status = PassDown(port, irp);
  Enter(port, kDeleted);
  IoDetachDevice(port.lowerDevice);
  port.~PortExtension();
  IoDeleteDevice(device);
  // The count drops only after the device is deleted, matching AddDevice counting it last.
  TheDriver().CountDevice(false);
  return status;
}

// Records a state change, succeeds the request and passes it down.
NTSTATUS Note(PortExtension& port, PIRP irp, ULONG state) {
  Enter(port, state);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(port, irp);
}

// Returns to the previous state if the device is in `state`.
NTSTATUS Cancel(PortExtension& port, PIRP irp, ULONG state) {
  // If another state came after the query, the cancel leaves it in place.
  if (port.pnpState == state) {
    port.pnpState = port.previousPnpState;
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(port, irp);
}

}  // namespace

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  PortExtension& port = Extension(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: return Start(port, irp);
    case IRP_MN_REMOVE_DEVICE: return Remove(port, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE: return Note(port, irp, kRemovePending);
    case IRP_MN_CANCEL_REMOVE_DEVICE: return Cancel(port, irp, kRemovePending);
    // A stop and its query both record kStopped and are succeeded and passed down.
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE: return Note(port, irp, kStopped);
    case IRP_MN_CANCEL_STOP_DEVICE: return Cancel(port, irp, kStopped);
    case IRP_MN_SURPRISE_REMOVAL: return Note(port, irp, kSurpriseRemoved);
    // Other minor codes go down untouched, with no status set here.
    default: return PassDown(port, irp);
  }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  // Lets the next power IRP start, then passes this one down unchanged; the port keeps no power
  // state.
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(Extension(device).lowerDevice, irp);
}

}  // namespace qelvcan::host
