// The machine state folder of the show: the one LORVIK_MACHINE_DIR names, or
// a fresh one under the temporary folder that goes away with the show.
#pragma once

#include <filesystem>

namespace roadshow {

class MachineFolder {
 public:
  // Main thread, before the first Windows call (the platform reads
  // LORVIK_MACHINE_DIR when it first needs the folder). Throws StepFailed
  // when no temporary folder can be made.
  MachineFolder();
  // Removes the folder if the show made it.
  ~MachineFolder();
  MachineFolder(const MachineFolder&) = delete;
  MachineFolder& operator=(const MachineFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  bool Temporary() const { return temporary_; }

 private:
  std::filesystem::path path_;
  bool temporary_ = false;
};

}  // namespace roadshow
