// Fuzz target: a ".lorvk" file as CControlCfgFile reads it (the profile
// text, the "NetCfg" numbers, the mapping lines with the Ferrox suffix and
// per-line GBK decoding, the "Install" bitmap), and the mapping line format's
// round trip on the raw input, and the check of its sections.
#include <config/cfg_format.h>
#include <config/config_file_check.h>
#include <config/control_cfg_file.h>
#include <share/text_encoding.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string ScratchFile() {
  return (std::filesystem::temp_directory_path() /
          ("lorvk_file_fuzz." + std::to_string(::getpid()) + ".lorvk"))
      .string();
}

void CheckLine(const std::string& line) {
  const auto item = name_config::ParseMappingLine(line);
  if (!item) {
    return;
  }
  // What is written parses back to the same numbers.
  const auto again = name_config::ParseMappingLine(name_config::FormatMappingLine(*item));
  if (!again || again->PortNo != item->PortNo || again->DevType != item->DevType ||
      again->DevIndex != item->DevIndex || again->CANIndex != item->CANIndex) {
    std::abort();
  }
  // A description short enough to be written whole keeps its device name.
  if (item->Desc.size() <= name_config::kMaxDescChars && again->DevName != item->DevName) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckLine(text);
  // Text with a section line added always counts as a configuration.
  if (!name_config::IsConfigurationText(text + "\n[NetCfg]\n")) {
    std::abort();
  }
  for (const DWORD port : name_config::DecodeInstallBitmap(text)) {
    if (port == 0 || port > 2047) {
      std::abort();
    }
  }
  static const std::string path = ScratchFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  name_config::CControlCfgFile file(path);
  file.ReadCANBaud();
  file.ReadCANSendCount();
  file.ReadCANSendInterval();
  file.ReadVComSendCount();
  for (const DWORD port : file.ReadInstall()) {
    if (port == 0 || port > 2047) {
      std::abort();
    }
  }
  // Each line is decoded on its own: whatever its bytes, the descriptions
  // come out as UTF-8 text.
  for (const VComMapItem& item : file.ReadMappings()) {
    if (!name_share::IsUtf8(item.Desc)) {
      std::abort();
    }
  }
  return 0;
}
