// Internal to the platform layer: where the running program and the layer's
// own library are, and where the machine server program is looked for.
#pragma once

#include <filesystem>
#include <vector>

namespace win32 {

// The path the running executable was started by, as the program folder's
// rules need it: a program started through a link in a user's program
// folder is in that folder. It is the path given to exec when that is
// absolute and leads to the running executable, else the executable's
// resolved path.
std::filesystem::path ProgramPath();

// The folder of the lvwin32 library this process loaded.
std::filesystem::path LibraryFolder();

// Where the machine server program is looked for, in order: the program
// folder, the library's folder, the installed program folder. No entry twice.
std::vector<std::filesystem::path> MachineServerCandidates();

}  // namespace win32
