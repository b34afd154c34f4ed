// Reading the SLCAN face's section of the machine's gateway settings.
#include <slcan_face/face_settings.h>

#include <win32/profile.h>

namespace slcan_face {

FaceSettings ReadFaceSettings(const std::filesystem::path& file,
                              std::vector<std::string>& warnings) {
  FaceSettings settings;
  std::vector<std::string> ignored;  // the socketcand server reports its own
  settings.buses = socketcand::ReadServerSettings(file, ignored).buses;
  char value[16];
  const DWORD length =
      GetPrivateProfileStringA("slcan", "Enabled", "1", value, sizeof value, file.c_str());
  const std::string enabled(value, length);
  if (enabled == "0" || enabled == "1") {
    settings.enabled = enabled == "1";
  } else {
    warnings.push_back("slcan: Enabled=" + enabled + " ignored");
  }
  return settings;
}

}  // namespace slcan_face
