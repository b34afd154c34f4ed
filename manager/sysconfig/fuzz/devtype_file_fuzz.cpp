// Fuzz target: a "devtype.ini" file as the device type list reads it, and
// the type line parser on the raw input.
#include <sysconfig/dev_types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  name_sysconfig::ParseDevTypeLine(text);
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("devtype_file_fuzz." + std::to_string(::getpid()) + ".ini"))
          .string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const auto types = name_sysconfig::LoadDevTypes(path);
  if (!types.empty()) {
    name_sysconfig::FindDevType(types, types.back().code);
  }
  return 0;
}
