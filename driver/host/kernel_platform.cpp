// Kernel services behind the driver logic's platform operations.
#include "kernel_platform.h"

#include "port_extension.h"

namespace qelvcan::host {
namespace {

// 130 bytes hold 65 UTF-16 units: "\DosDevices\COM" takes 15, leaving room for the number's
// digits.
constexpr USHORT kLinkNameBytes = 130;
// 66 bytes hold 33 units for "COM" and the number.
constexpr USHORT kComNameBytes = 66;
constexpr const WCHAR* kSerialCommKey = u"SERIALCOMM";

// A zeroed name buffer of `bytes` from the pool; false on failure.
bool AllocateName(UNICODE_STRING& name, USHORT bytes, ULONG tag) {
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, bytes, tag));
  if (buffer == nullptr) {
    return false;
  }
  RtlZeroMemory(buffer, bytes);
  name = UNICODE_STRING{0, bytes, buffer};
  return true;
}

// Leaves the name empty so a later check of its buffer sees null.
void FreeName(UNICODE_STRING& name, ULONG tag) {
  if (name.Buffer != nullptr) {
    ExFreePoolWithTag(name.Buffer, tag);
  }
  name = UNICODE_STRING{};
}

}  // namespace

// The number is turned into decimal text first, so a failed conversion leaves target unchanged;
// then prefix and digits are appended, e.g. "COM" and 12 give "COM12". target must have room for
// both.
NTSTATUS BuildNumberedName(UNICODE_STRING& target, PCWSTR prefix, ULONG number) {
  WCHAR digits[12] = {};
  UNICODE_STRING text{0, sizeof digits - sizeof(WCHAR), digits};
  NTSTATUS status = RtlIntegerToUnicodeString(number, 10, &text);
  if (NT_SUCCESS(status)) {
    status = RtlAppendUnicodeToString(&target, prefix);
  }
  if (NT_SUCCESS(status)) {
    status = RtlAppendUnicodeStringToString(&target, &text);
  }
  return status;
}

void KernelPlatform::AcquireLock() {
  // The earlier IRQL is saved in the single member for ReleaseLock to restore, so calls must pair
  // and not nest.
  const KIRQL old = KfAcquireSpinLock(&lock_);
  oldIrql_ = old;
}

void KernelPlatform::ReleaseLock() { KfReleaseSpinLock(&lock_, oldIrql_); }

LONGLONG KernelPlatform::TickCount() {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  return ticks.QuadPart;
}

// Length of one tick in 100 ns units; 10,000 means a tick of 1 ms.
ULONG KernelPlatform::TickLength() { return KeQueryTimeIncrement(); }

void* KernelPlatform::Allocate(ULONG bytes, ULONG tag) {
  return ExAllocatePoolWithTag(NonPagedPool, bytes, tag);
}

void KernelPlatform::Free(void* block, ULONG tag) { ExFreePoolWithTag(block, tag); }

void KernelPlatform::Trace(const char* text) { DbgPrint("%s", text); }

// On success the port holds the link name until DeleteComLink frees it; on failure the buffer is
// freed here and linkName is left alone.
NTSTATUS KernelPlatform::MakeComLink(PortRecord& port, ULONG comNumber) {
  auto& extension = static_cast<PortExtension&>(port);
  UNICODE_STRING link;
  if (!AllocateName(link, kLinkNameBytes, kTagLink)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = BuildNumberedName(link, u"\\DosDevices\\COM", comNumber);
  if (NT_SUCCESS(status)) {
    status = IoCreateSymbolicLink(&link, &extension.deviceName);
  }
  if (!NT_SUCCESS(status)) {
    FreeName(link, kTagLink);
    return status;
  }
  extension.linkName = link;
  return STATUS_SUCCESS;
}

void KernelPlatform::DeleteComLink(PortRecord& port) {
  auto& extension = static_cast<PortExtension&>(port);
  IoDeleteSymbolicLink(&extension.linkName);
  FreeName(extension.linkName, kTagLink);
}

NTSTATUS KernelPlatform::WriteComValue(PortRecord& port, ULONG comNumber) {
  auto& extension = static_cast<PortExtension&>(port);
  UNICODE_STRING com;
  if (!AllocateName(com, kComNameBytes, kTagComName)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = BuildNumberedName(com, u"COM", comNumber);
  if (NT_SUCCESS(status)) {
    // The value is named by the device name and holds "COM<n>" with its terminator: "COM3" is 8
    // bytes, written as 10.
    status = RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, kSerialCommKey,
                                   extension.deviceName.Buffer, REG_SZ, com.Buffer,
                                   com.Length + sizeof(WCHAR));
  }
  if (!NT_SUCCESS(status)) {
    FreeName(com, kTagComName);
    return status;
  }
  extension.comName = com;
  return STATUS_SUCCESS;
}

NTSTATUS KernelPlatform::DeleteComValue(PortRecord& port) {
  auto& extension = static_cast<PortExtension&>(port);
  const NTSTATUS status =
      RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, kSerialCommKey, extension.deviceName.Buffer);
  // comName is freed even when the delete fails; the delete's status is what returns.
  FreeName(extension.comName, kTagComName);
  return status;
}

}  // namespace qelvcan::host
