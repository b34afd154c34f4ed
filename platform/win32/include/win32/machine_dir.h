// Internal to the platform layer: where the machine's persistent state lives
// (registry hives, named-object locks).
#pragma once

#include <filesystem>

namespace win32 {

// LORVIK_MACHINE_DIR if set, else $XDG_STATE_HOME/lorvik, else
// ~/.local/state/lorvik; read at each call and created when missing.
// Throws std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path MachineStateDir();

// The "locks" folder inside it, for files that stand for named objects.
std::filesystem::path MachineLocksDir();

}  // namespace win32
