// The text form of a hive file, written and read by the registry:
//
//   ; lorvik registry hive
//   [SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
//   "Lorvik"="/opt/lorvik/Lorvik"
//   [SYSTEM\CurrentControlSet\Enum\Vidurir\qelvcan]
//   @=dword:0000002a
//   "Blob"=hex(3):01,ff,00
//
// One "[path]" line per non-volatile key (empty keys included), then its
// values: `@` names the default value, "text" is a REG_SZ with exactly one
// terminating zero (the zero is not written), dword: a 4-byte REG_DWORD,
// hex(type): anything else. In paths, '%', ']' and bytes below 0x20 are
// written %HH; in quoted names and texts, backslash, quote and bytes below
// 0x20 are escaped (\\, \", \xHH). Lines that do not parse are skipped, so
// a damaged line loses only itself.
#pragma once

#include <string>
#include <string_view>

#include "registry_tree.h"

namespace win32 {

std::string FormatHive(const RegistryKey& root);
// A tree of non-volatile keys.
RegistryKey ParseHive(std::string_view text);

}  // namespace win32
