// COM names of port devices (link, SERIALCOMM value, COM table entry) and the
// device slots: the lifecycle operations the Plug and Play side calls.
#include "driver_internal.h"

namespace qelvcan {

// Refuses a port that already has a link or a SERIALCOMM value. Makes the link, then the value,
// and deletes the link again if the value fails. Only after both succeed are the number and the
// COM table entry set, under the global lock, so the table never points at a port with just one of
// them.
NTSTATUS AssignName(Platform& platform, DriverTables& tables, PortRecord& port, ULONG comNumber) {
  if (port.linkMade || port.registryWritten) {
    return STATUS_UNSUCCESSFUL;
  }
  NTSTATUS status = platform.MakeComLink(port, comNumber);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  port.linkMade = true;
  status = platform.WriteComValue(port, comNumber);
  if (!NT_SUCCESS(status)) {
    platform.DeleteComLink(port);
    port.linkMade = false;
    return status;
  }
  port.registryWritten = true;
  platform.AcquireLock();
  port.comNumber = comNumber;
  tables.comTable[comNumber] = &port;
  platform.ReleaseLock();
  return STATUS_SUCCESS;
}

NTSTATUS RemoveName(Platform& platform, DriverTables& tables, PortRecord& port) {
  NTSTATUS status = STATUS_SUCCESS;
  // The table entry is cleared only while it still points at this port, so a number since given to
  // another port keeps that port's entry. The link itself is deleted with the global lock
  // released.
  if (port.linkMade) {
    platform.AcquireLock();
    if (port.comNumber <= QELVCAN_MAX_COM && tables.comTable[port.comNumber] == &port) {
      tables.comTable[port.comNumber] = nullptr;
    }
    platform.ReleaseLock();
    platform.DeleteComLink(port);
    port.linkMade = false;
  }
  // The flag is cleared even when the deletion fails; that status is what the caller gets back.
  if (port.registryWritten) {
    status = platform.DeleteComValue(port);
    port.registryWritten = false;
  }
  return status;
}

NTSTATUS Driver::AssignComName(PortRecord& port, ULONG comNumber) {
  // The range is checked before the naming mutex is taken, so a bad number never waits for other
  // naming.
  if (comNumber < 1 || comNumber > QELVCAN_MAX_COM) {
    return STATUS_INVALID_PARAMETER;
  }
  std::lock_guard naming(namingMutex_);
  return AssignName(platform_, tables_, port, comNumber);
}


ULONG Driver::FindFreeSlot() {
  LockedSection locked(platform_);
  // The scan runs from index 0 and returns the lowest free one: with slots 0 and 1 taken and 2
  // free, it returns 2.
  for (ULONG slot = 0; slot < kMaxDevices; ++slot) {
    if (tables_.slotTable[slot] == nullptr) {
      return slot;
    }
  }
  return kNoSlot;
}

void Driver::EnterSlot(PortRecord& port, ULONG slot) {
  // kNoSlot or any other out-of-range index is ignored, and port.slot keeps its old value.
  if (slot >= kMaxDevices) {
    return;
  }
  std::lock_guard naming(namingMutex_);
  LockedSection locked(platform_);
  tables_.slotTable[slot] = &port;
  port.slot = slot;
}

namespace {

// The entry is cleared only if it still points at this port. The ring sizes become 0 in either
// case.
void ClearSlot(DriverTables& tables, PortRecord& port) {
  if (port.slot < kMaxDevices && tables.slotTable[port.slot] == &port) {
    tables.slotTable[port.slot] = nullptr;
  }
  port.receiveSize = 0;
  port.transmitSize = 0;
}

}  // namespace

void Driver::ReleaseSlot(PortRecord& port) {
  std::lock_guard naming(namingMutex_);
  LockedSection locked(platform_);
  ClearSlot(tables_, port);
}

NTSTATUS Driver::RetirePort(PortRecord& port) {
  std::lock_guard naming(namingMutex_);
  platform_.AcquireLock();
  // The slot goes under the global lock first. Then the name removal runs with that lock released,
  // as the platform naming calls need.
  ClearSlot(tables_, port);
  platform_.ReleaseLock();
  return RemoveName(platform_, tables_, port);
}

void Driver::CountDevice(bool added) {
  LockedSection locked(platform_);
  // Adding ULONG(-1) wraps around, so a removal subtracts one.
  tables_.deviceCount += added ? 1 : static_cast<ULONG>(-1);
}

void Driver::ApplyStartValues(PortRecord& port) {
  LockedSection locked(platform_);
  port.baudRate = 1200;
  port.chars = SERIAL_CHARS{0, 0, 0, 0, 0x11, 0x13};
  port.handflow = SERIAL_HANDFLOW{SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 4096, 1024};
  port.lineControl = SERIAL_LINE_CONTROL{STOP_BITS_1_5, NO_PARITY, 8};
}

}  // namespace qelvcan
