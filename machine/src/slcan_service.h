// The machine's buses offered as SLCAN adapters (dev/can0 ...), run inside
// the machine server next to the socketcand bus server, so that programs
// that drive serial-line CAN adapters join the buses the machine hosts.
// Settings: section [slcan] of "gateways.ini" in the machine state folder.
#pragma once

#include <slcan_face/face_service.h>

#include <filesystem>
#include <memory>

namespace machine {

// Starts the faces unless the settings turn them off; null when off.
std::unique_ptr<slcan_face::FaceService> StartSlcanFaces(const std::filesystem::path& dir);

}  // namespace machine
