// Fuzz target: a registry hive's journal, damaged anywhere, as a hive
// replays it: every line on its own, the ones that do not parse skipped.
// A line that parses is written again to the same line, and replaying it
// into the tree never fails in a way other than the registry's error codes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry_change.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  win32::RegistryKey root;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const auto change = win32::ParseChange(line);
    if (!change) {
      continue;
    }
    const std::string written = win32::FormatChange(*change);
    const auto again = win32::ParseChange(std::string_view(written).substr(0, written.size() - 1));
    if (!again || win32::FormatChange(*again) != written) {
      std::abort();
    }
    win32::ReplayChange(root, *change);
  }
  return 0;
}
