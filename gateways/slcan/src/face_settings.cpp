// Reading the SLCAN face's section of the machine's gateway settings.
#include <slcan/face_settings.h>

#include <win32/profile.h>

namespace slcan {

// The defaults are can0 to can3, all on device 0, with each channel index equal to the number in
// the name.
std::vector<FaceBus> DefaultFaceBuses() {
  std::vector<FaceBus> buses;
  for (DWORD channel = 0; channel < 4; ++channel) {
    buses.push_back({"can" + std::to_string(channel), 0, channel});
  }
  return buses;
}

void ReadFaceSettings(const std::filesystem::path& file, FaceSettings& settings,
                      std::vector<std::string>& warnings) {
  char value[16];
  const DWORD length =
      GetPrivateProfileStringA("slcan", "Enabled", "1", value, sizeof value, file.c_str());
  const std::string enabled(value, length);
  // Only exactly "0" or "1" is taken, and a missing key reads as "1". Anything else, such as
  // "yes", keeps the current value and adds a warning.
  if (enabled == "0" || enabled == "1") {
    settings.enabled = enabled == "1";
  } else {
    warnings.push_back("slcan: Enabled=" + enabled + " ignored");
  }
}

}  // namespace slcan
