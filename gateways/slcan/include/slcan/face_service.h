// The machine's buses offered as SLCAN adapters: one pseudo-terminal per bus
// the settings name, published as dev/<name> with the listing dev/buses,
// served as long as the service lives (inside the machine server).
#pragma once

#include <slcan/face_counters.h>
#include <slcan/face_settings.h>
#include <slcan/published_buses.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace slcan {

class BusFace;

class FaceService {
 public:
  using Log = std::function<void(const std::string&)>;

  // Serves the buses of settings in state_dir; a bus whose terminal cannot
  // be made is logged and left out.
  FaceService(const std::filesystem::path& state_dir, const FaceSettings& settings, Log log);
  // Removes the links and dev/buses, leaves the buses.
  ~FaceService();
  FaceService(const FaceService&) = delete;
  FaceService& operator=(const FaceService&) = delete;

  const std::vector<BusLink>& Links() const { return links_; }
  // Terminals a program has open now; any thread.
  std::size_t ActivePrograms() const;
  // The face of the bus named name, or null; for tests.
  const BusFace* Find(const std::string& name) const;
  // What the face of the bus named name has carried, or null.
  const FaceCounters* Counters(const std::string& name) const;

 private:
  const std::filesystem::path listing_;
  std::vector<BusLink> links_;
  std::vector<std::unique_ptr<BusFace>> faces_;  // in the order of links_
};

}  // namespace slcan
