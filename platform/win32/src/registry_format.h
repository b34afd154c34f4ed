// The text form of a hive file, written and read by the registry:
//
//   ; lorvik registry hive
//   ; journal 7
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
// 0x20 are escaped (\\, \", \xHH). Lines starting with ';' are comments; the
// second line names the journal generation the hive was compacted with.
// Lines that do not parse are skipped and counted, so a damaged line loses
// only itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "registry_tree.h"

namespace win32 {

inline constexpr std::string_view kHiveHeader = "; lorvik registry hive";

std::string FormatHive(const RegistryKey& root, unsigned long long generation = 0);
// The generation a hive text names; 0 when it names none.
unsigned long long HiveGeneration(std::string_view text);
// A tree of non-volatile keys; `unreadable_lines` (optional) receives the
// number of lines that did not parse.
RegistryKey ParseHive(std::string_view text, std::size_t* unreadable_lines = nullptr);

// Pieces of the hive's lines, shared with the journal's records: a key
// path in brackets, a value line (name=data, no line end) and a value name
// alone.
std::string FormatKeyPath(const RegistryPath& path);
// Parses "[path]" at the start of `text` and advances past it.
std::optional<RegistryPath> ParseKeyPathPrefix(std::string_view& text);
void FormatValueLine(const RegistryValue& value, std::string& out);
std::optional<RegistryValue> ParseValueLine(std::string_view line);
void FormatValueName(std::string_view name, std::string& out);
std::optional<std::string> ParseValueNameOnly(std::string_view text);

}  // namespace win32
