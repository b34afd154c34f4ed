// Fuzz target: one line of a registry hive's journal as a hive replays it.
// A line that parses is written again to the same line, and applying it
// to a tree never fails in a way other than the registry's error codes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry_change.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto change = win32::ParseChange(line);
  if (!change) {
    return 0;
  }
  const std::string written = win32::FormatChange(*change);
  const auto again = win32::ParseChange(std::string_view(written).substr(0, written.size() - 1));
  if (!again || win32::FormatChange(*again) != written) {
    std::abort();
  }
  win32::RegistryKey root;
  win32::ApplyChange(root, *change);
  return 0;
}
