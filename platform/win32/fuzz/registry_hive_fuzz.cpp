// Fuzz target: the text of a registry hive file as the registry loads it.
// Whatever parses is written again and parses to the same text, so a hive
// read from a damaged file is stored without loss of what survived.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const win32::RegistryKey root = win32::ParseHive(text);
  const std::string written = win32::FormatHive(root);
  if (win32::FormatHive(win32::ParseHive(written)) != written) {
    std::abort();
  }
  return 0;
}
