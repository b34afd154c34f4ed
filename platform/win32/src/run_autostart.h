// Start with the user's session: the Run keys (SOFTWARE\Microsoft\Windows\CurrentVersion\Run
// under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER) list programs started at
// log-in. On Linux one XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/lorvik-run.desktop" (default ~/.config),
// runs the platform's "lorvik-run" from the program folder, which starts
// every program the Run keys of this machine list. The entry is written
// when a Run value first exists and removed when none is left.
#pragma once

#include <filesystem>

#include "registry_tree.h"

namespace win32 {

// Whether `path` is the Run key (under either root).
bool IsRunKeyPath(const RegistryPath& path);

// Writes or removes the autostart entry as the Run keys now require. Called
// after a Run value was set or deleted, outside the registry's lock.
void SyncRunAutostart();

// Where the entry lives.
std::filesystem::path RunAutostartEntry();

}  // namespace win32
