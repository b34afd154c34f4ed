// Lookup and creation of the machine state folder.
#include "win32/machine_dir.h"

#include <cstdlib>

namespace win32 {

namespace {

std::filesystem::path ChooseMachineStateDir() {
  if (const char* dir = std::getenv("LORVIK_MACHINE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
    return std::filesystem::path(state) / "lorvik";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "lorvik";
}

}  // namespace

std::filesystem::path MachineStateDir() {
  std::filesystem::path dir = ChooseMachineStateDir();
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path MachineLocksDir() {
  std::filesystem::path dir = MachineStateDir() / "locks";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace win32
