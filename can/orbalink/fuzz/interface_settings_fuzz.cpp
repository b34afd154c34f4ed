// Fuzz target of what the SocketCAN and SLCAN device types read: the input
// as the machine's interfaces.ini, whose answers must be names the kernel
// accepts and tty settings that parse, and as a route netlink link message.
#include "interface_settings.h"
#include "socketcan_link.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A machine state folder of this process's own.
const bool kMachineDir = [] {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("interface_settings_fuzz." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(orbalink::InterfaceSettingsFile(), std::ios::binary | std::ios::trunc) << text;
  for (DWORD card = 0; card < 3; ++card) {
    for (DWORD channel = 0; channel < 5; ++channel) {
      if (!orbalink::IsInterfaceName(orbalink::SocketCanInterface(card, channel))) std::abort();
    }
    if (!orbalink::ParseTtyName(orbalink::SlcanTty(card))) std::abort();
  }
  orbalink::ParseTtyName(text);
  // Netlink messages are read from an aligned buffer, as recv fills one.
  std::vector<std::uint64_t> aligned(size / sizeof(std::uint64_t) + 1);
  std::copy(data, data + size, reinterpret_cast<std::uint8_t*>(aligned.data()));
  orbalink::LinkMessageBitrate(aligned.data(), size);
  return 0;
}
