// The plug-in request of the bus enumerator and its 42-byte record.
//   offset 0   ULONG  header size, always 8
//   offset 4   ULONG  serial number of the device asked for
//   offset 8   34 bytes: UTF-16 multi-string of hardware identifiers,
//              "Vidurir\qelvcan" (15 characters), 0, 0
#pragma once

#include <array>
#include <cstring>

#include "win32/types.h"

namespace tindrel {

// Device type FILE_DEVICE_BUS_EXTENDER (0x2A), function 0, buffered, any access.
inline constexpr DWORD IOCTL_BUS_PLUGIN_HARDWARE = 0x2A0000;
inline constexpr DWORD kPluginRecordSize = 42;
inline constexpr char kHardwareId[] = "Vidurir\\qelvcan";

using PluginRecord = std::array<BYTE, kPluginRecordSize>;

inline PluginRecord MakePluginRecord(DWORD serialNumber) {
  PluginRecord record{};
  const DWORD headerSize = 8;
  std::memcpy(record.data(), &headerSize, 4);
  std::memcpy(record.data() + 4, &serialNumber, 4);
  BYTE* text = record.data() + 8;
  for (const char* c = kHardwareId; *c != '\0'; ++c, text += 2) {
    text[0] = static_cast<BYTE>(*c);  // ASCII: the high byte stays 0
  }
  return record;  // the two closing zero characters are already there
}

static_assert(sizeof(kHardwareId) - 1 == 15 && 8 + (15 + 2) * 2 == kPluginRecordSize);

}  // namespace tindrel
