// The machine's buses offered as SLCAN adapters (dev/can0 ...), run inside
// the machine server next to the socketcand bus server, so that programs
// that drive serial-line CAN adapters join the buses the machine hosts.
// Settings: section [slcan] of "gateways.ini" in the machine state folder.
#pragma once

#include <slcan/face_service.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace machine {

// The faces' settings in file: the buses the socketcand server serves,
// offered unless [slcan] turns them off; warnings as ReadFaceSettings.
slcan::FaceSettings ReadSlcanSettings(const std::filesystem::path& file,
                                      std::vector<std::string>& warnings);

// Starts the faces unless the settings turn them off; null when off.
std::unique_ptr<slcan::FaceService> StartSlcanFaces(const std::filesystem::path& dir);

}  // namespace machine
