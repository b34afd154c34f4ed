// Starting the buses' SLCAN faces and publishing dev/buses.
#include <slcan/face_service.h>

#include "bus_face.h"

#include <fstream>

namespace slcan {

// A bus whose face cannot be created is logged and skipped before anything is pushed. This keeps
// links_ and faces_ index for index, which Find relies on.
FaceService::FaceService(const std::filesystem::path& state_dir, const FaceSettings& settings,
                         Log log)
    : listing_(state_dir / "dev" / kBusesFile) {
  std::error_code ignored;
  std::filesystem::create_directories(state_dir / "dev", ignored);
  for (const FaceBus& bus : settings.buses) {
    std::string error;
    const std::filesystem::path link = state_dir / "dev" / bus.name;
    auto face = BusFace::Create(bus.devIndex, bus.canIndex, link, bus.name, log, error);
    if (!face) {
      log("SLCAN " + bus.name + ": " + error);
      continue;
    }
    links_.push_back({bus.name, link.string()});
    faces_.push_back(std::move(face));
  }
  // The listing is written beside dev/buses and renamed over it, so a reader sees either no file
  // or the whole text. Write and rename errors are ignored.
  const std::filesystem::path staging = listing_.string() + ".new";
  std::ofstream(staging) << FormatPublishedBuses(links_);
  std::filesystem::rename(staging, listing_, ignored);
}

FaceService::~FaceService() {
  std::error_code ignored;
  // The listing is removed before the faces are destroyed, so it never names a link that is
  // already gone.
  std::filesystem::remove(listing_, ignored);
  faces_.clear();
}

// Counts the faces whose terminal a program holds now; Held reads an atomic, so any thread may
// call this.
std::size_t FaceService::ActivePrograms() const {
  std::size_t held = 0;
  for (const auto& face : faces_) {
    held += face->Held() ? 1 : 0;
  }
  return held;
}

const BusFace* FaceService::Find(const std::string& name) const {
  for (std::size_t i = 0; i < links_.size(); ++i) {
    if (links_[i].name == name) {
      return faces_[i].get();
    }
  }
  return nullptr;
}

const FaceCounters* FaceService::Counters(const std::string& name) const {
  const BusFace* face = Find(name);
  return face != nullptr ? &face->Counters() : nullptr;
}

}  // namespace slcan
