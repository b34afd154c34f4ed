// Run-time library calls: memory helpers, counted Unicode strings, the
// registry as drivers write it, and the debugger trace.
#pragma once

#include <cstring>

#include "substrate/kernel_types.h"
#include "win32/registry.h"  // value types REG_SZ, REG_DWORD, REG_BINARY

// Registry roots of RtlWriteRegistryValue.
inline constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;
inline constexpr ULONG RTL_REGISTRY_DEVICEMAP = 4;

extern "C" {

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Text of `value` in `base` (2, 8, 10 or 16). STATUS_BUFFER_OVERFLOW when
// the string's buffer has no room for it.
NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string);
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// Copies as much as fits.
void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// Releases a string the system allocated (IoRegisterDeviceInterface).
void RtlFreeUnicodeString(PUNICODE_STRING string);
LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN case_insensitive);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN case_insensitive);

// Writes a value under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\<path>
// (RTL_REGISTRY_DEVICEMAP; volatile keys, like the hardware hive) or under
// an absolute "\Registry\Machine\..." path. REG_SZ data is UTF-16 with its
// terminating zero, as drivers pass it.
NTSTATUS RtlWriteRegistryValue(ULONG relative_to, PCWSTR path, PCWSTR value_name, ULONG type,
                               PVOID data, ULONG length);
// STATUS_OBJECT_NAME_NOT_FOUND when there is no such value.
NTSTATUS RtlDeleteRegistryValue(ULONG relative_to, PCWSTR path, PCWSTR value_name);

// One trace line to the debugger output (tests read it). printf formats,
// plus %ws (UTF-16 string) and %wZ (PUNICODE_STRING).
ULONG DbgPrint(const char* format, ...);

}  // extern "C"

inline void RtlZeroMemory(PVOID destination, SIZE_T length) { std::memset(destination, 0, length); }
inline void RtlCopyMemory(PVOID destination, const void* source, SIZE_T length) {
  std::memcpy(destination, source, length);
}
inline void RtlMoveMemory(PVOID destination, const void* source, SIZE_T length) {
  std::memmove(destination, source, length);
}
inline void RtlFillMemory(PVOID destination, SIZE_T length, UCHAR fill) {
  std::memset(destination, fill, length);
}
