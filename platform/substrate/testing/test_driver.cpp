// The substrate tests' driver (see test_driver.h).
#include "test_driver.h"

#include <cstring>
#include <mutex>

#include "substrate/substrate_testing.h"

namespace test_driver {
namespace {

// Per-device state, stored in the device object's extension by AddDevice; its memory goes away
// with IoDeleteDevice in Remove. interface_name has a null Buffer until the first successful start
// registers the interface.
struct DeviceExtension {
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  UNICODE_STRING interface_name;
  PVOID scratch;  // a pool block held for the device's life (pool accounting)
};

// One queue of held requests for the whole driver, across every device and handle, guarded by a
// spin lock. Each entry is an IRP linked through Tail.Overlay.ListEntry, oldest at the head.
struct Held {
  KSPIN_LOCK lock = 0;
  LIST_ENTRY queue;
  Held() { InitializeListHead(&queue); }
};

Held& HeldRequests() {
  // Allocated once and never freed, so the queue outlives every test in the process.
  static auto* held = new Held;
  return *held;
}

// The log is shared by all devices and may be appended from any thread, so every access takes
// log_mutex.
std::mutex log_mutex;
std::vector<std::string> log_lines;

void Record(const std::string& line) {
  std::lock_guard lock(log_mutex);
  log_lines.push_back(line);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Cancel routine of IOCTL_TEST_HOLD_CANCELABLE requests. It releases the cancel spin lock before
// taking the queue lock; OldestHeldCancelRequested takes the two in the opposite nesting, so
// holding both here could deadlock. The request is completed while the queue lock is still held.
void CancelHeld(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  Held& held = HeldRequests();
  KIRQL irql;
  KeAcquireSpinLock(&held.lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  Complete(irp, STATUS_CANCELLED);
  KeReleaseSpinLock(&held.lock, irql);
}

// Queues the request and returns STATUS_PENDING. IoMarkIrpPending and the insertion both happen
// under the lock, so CompleteHeld on another thread cannot find and complete the IRP before it is
// marked pending.
NTSTATUS Hold(PIRP irp, ULONG code) {
  Held& held = HeldRequests();
  KIRQL irql;
  KeAcquireSpinLock(&held.lock, &irql);
  IoMarkIrpPending(irp);
  // The control code is stored in DriverContext[0] so that Claim and DispatchCleanup can later
  // tell how each held request must be treated.
  irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(code));
  InsertTailList(&held.queue, &irp->Tail.Overlay.ListEntry);
  if (code == IOCTL_TEST_HOLD_CANCELABLE) {
    IoSetCancelRoutine(irp, CancelHeld);
  }
  KeReleaseSpinLock(&held.lock, irql);
  return STATUS_PENDING;
}

// Logs the name remaining after the device path. Length is in bytes, so a name of 4 UTF-16 units
// such as "\256" has Length 8 and gives "create:\256". Each unit is narrowed to a char by
// truncation.
NTSTATUS DispatchCreate(PDEVICE_OBJECT, PIRP irp) {
  const UNICODE_STRING& name = IoGetCurrentIrpStackLocation(irp)->FileObject->FileName;
  std::string text;
  for (USHORT i = 0; i < name.Length / 2; ++i) {
    text += static_cast<char>(name.Buffer[i]);
  }
  Record("create:" + text);
  return Complete(irp, STATUS_SUCCESS);
}

// Takes the request off the queue unless its cancel routine already runs
// (that routine then completes it). Caller holds the queue's lock.
bool Claim(PIRP irp) {
  // For a cancelable request, IoSetCancelRoutine(nullptr) returns the previous routine. A null
  // result means CancelHeld has already taken the request, so the entry must stay for it to
  // remove. Requests without a cancel routine are always removed.
  const auto code = reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[0]);
  if (code == IOCTL_TEST_HOLD_CANCELABLE && IoSetCancelRoutine(irp, nullptr) == nullptr) {
    return false;
  }
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  return true;
}

// Runs when the last handle is closed. It completes every held request as cancelled except
// IOCTL_TEST_HOLD_STUBBORN ones, which remain until CompleteHeld.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
  Record("cleanup");
  Held& held = HeldRequests();
  KIRQL irql;
  KeAcquireSpinLock(&held.lock, &irql);
  for (PLIST_ENTRY entry = held.queue.Flink; entry != &held.queue;) {
    PIRP waiting = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    // The cursor moves on before Claim, because Claim unlinks the current entry.
    entry = entry->Flink;
    const auto code = reinterpret_cast<ULONG_PTR>(waiting->Tail.Overlay.DriverContext[0]);
    if (code != IOCTL_TEST_HOLD_STUBBORN && Claim(waiting)) {
      Complete(waiting, STATUS_CANCELLED);
    }
  }
  KeReleaseSpinLock(&held.lock, irql);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT, PIRP irp) {
  Record("close");
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchRead(PDEVICE_OBJECT, PIRP irp) {
  const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  // With DO_BUFFERED_IO, SystemBuffer holds Length bytes, so a 4-byte read returns "rrrr" and
  // reports 4.
  std::memset(irp->AssociatedIrp.SystemBuffer, 'r', length);
  return Complete(irp, STATUS_SUCCESS, length);
}

NTSTATUS DispatchWrite(PDEVICE_OBJECT, PIRP irp) {
  return Complete(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  switch (parameters.IoControlCode) {
    case IOCTL_TEST_ECHO:
      // Information is the input length, even when the caller's output buffer is smaller.
      return Complete(irp, STATUS_SUCCESS, parameters.InputBufferLength);
    case IOCTL_TEST_HOLD:
    case IOCTL_TEST_HOLD_CANCELABLE:
    case IOCTL_TEST_HOLD_STUBBORN:
      return Hold(irp, parameters.IoControlCode);
    default:
      // Any other code fails the request. A user-mode caller sees this as ERROR_INVALID_FUNCTION.
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
  // STATUS_MORE_PROCESSING_REQUIRED stops completion at this driver, so Start still owns the IRP
  // and completes it again itself.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the start request down first and acts only on the lower driver's result. The event lives
// on the stack, so Start must wait for it whenever the call is pending.
NTSTATUS Start(DeviceExtension* ext, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(ext->lower, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  NTSTATUS status = irp->IoStatus.Status;
  // The interface is registered only once. A later start reuses the stored name and only enables
  // it again.
  if (NT_SUCCESS(status) && ext->interface_name.Buffer == nullptr) {
    status = IoRegisterDeviceInterface(ext->lower, &kInterfaceClass, nullptr,
                                       &ext->interface_name);
  }
  if (NT_SUCCESS(status)) {
    status = IoSetDeviceInterfaceState(&ext->interface_name, TRUE);
  }
  return Complete(irp, status);
}

// Tears down in a fixed order. The interface and the scratch block are released, the IRP is passed
// down while ext->lower is still attached, the device is detached, and it is deleted last, because
// deletion frees ext.
NTSTATUS Remove(DeviceExtension* ext, PIRP irp) {
  Record("remove");
  if (ext->interface_name.Buffer != nullptr) {
    IoSetDeviceInterfaceState(&ext->interface_name, FALSE);
    RtlFreeUnicodeString(&ext->interface_name);
  }
  ExFreePoolWithTag(ext->scratch, kTag);
  IoSkipCurrentIrpStackLocation(irp);
  const NTSTATUS status = IoCallDriver(ext->lower, irp);
  IoDetachDevice(ext->lower);
  IoDeleteDevice(ext->self);
  return status;
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<DeviceExtension*>(device->DeviceExtension);
  const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  // The minor number appears in the log as a decimal number: start is "pnp:0" and remove is
  // "pnp:2".
  Record("pnp:" + std::to_string(minor));
  if (minor == IRP_MN_START_DEVICE) {
    return Start(ext, irp);
  }
  if (minor == IRP_MN_REMOVE_DEVICE) {
    return Remove(ext, irp);
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

// The scratch block is allocated before the device is created. If that allocation fails, or an
// injected fault hits kTag, AddDevice returns STATUS_INSUFFICIENT_RESOURCES and creates no device.
// If creation fails, the block is freed, so no kTag pool is left behind.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical_device) {
  PVOID scratch = ExAllocatePoolWithTag(NonPagedPool, 64, kTag);
  if (scratch == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  PDEVICE_OBJECT fdo = nullptr;
  const NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceExtension), nullptr,
                                         FILE_DEVICE_UNKNOWN, 0, TRUE, &fdo);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(scratch, kTag);
    return status;
  }
  auto* ext = static_cast<DeviceExtension*>(fdo->DeviceExtension);
  ext->self = fdo;
  ext->scratch = scratch;
  ext->lower = IoAttachDeviceToDeviceStack(fdo, physical_device);
  // Buffered I/O makes reads and device controls use SystemBuffer, which DispatchRead and
  // CompleteHeld fill.
  fdo->Flags |= DO_BUFFERED_IO;
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  Record("add");
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverExtension->AddDevice = AddDevice;
  return STATUS_SUCCESS;
}

void Install() {
  // The driver is registered before its service is bound, so that a node with kHardwareId can
  // reach AddDevice.
  substrate_testing::RegisterDriver(kService, DriverEntry);
  substrate_testing::BindService(kHardwareId, kService);
}

std::vector<std::string> Log() {
  std::lock_guard lock(log_mutex);
  // Returns a copy, so callers can read it while the driver keeps logging.
  return log_lines;
}

size_t HeldCount() {
  Held& held = HeldRequests();
  KIRQL irql;
  KeAcquireSpinLock(&held.lock, &irql);
  size_t count = 0;
  for (PLIST_ENTRY e = held.queue.Flink; e != &held.queue; e = e->Flink) {
    ++count;
  }
  KeReleaseSpinLock(&held.lock, irql);
  return count;
}

bool OldestHeldCancelRequested() {
  Held& held = HeldRequests();
  KIRQL irql;
  KeAcquireSpinLock(&held.lock, &irql);
  bool requested = false;
  if (held.queue.Flink != &held.queue) {
    PIRP irp = CONTAINING_RECORD(held.queue.Flink, IRP, Tail.Overlay.ListEntry);
    KIRQL cancel_irql;
    // The Cancel flag is read under the cancel spin lock, nested inside the queue lock.
    IoAcquireCancelSpinLock(&cancel_irql);
    requested = irp->Cancel != FALSE;
    IoReleaseCancelSpinLock(cancel_irql);
  }
  KeReleaseSpinLock(&held.lock, irql);
  return requested;
}

// Walks from the oldest request and completes only the first one it can claim, skipping any
// request whose cancel routine has already won. Stubborn requests are claimed here too. Completion
// happens while the spin lock is held.
void CompleteHeld(NTSTATUS status, UCHAR fill, ULONG length, ULONG_PTR information) {
  Held& held = HeldRequests();
  KIRQL irql;
  KeAcquireSpinLock(&held.lock, &irql);
  for (PLIST_ENTRY entry = held.queue.Flink; entry != &held.queue; entry = entry->Flink) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (Claim(irp)) {
      std::memset(irp->AssociatedIrp.SystemBuffer, fill, length);
      Complete(irp, status, information);
      break;
    }
  }
  KeReleaseSpinLock(&held.lock, irql);
}

}  // namespace test_driver
