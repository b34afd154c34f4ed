// Internal to the platform layer and its tests: choice of the Windows family
// that GetVersion reports.
#pragma once

namespace win32 {

enum class WindowsFamily { FromEnvironment, Nt, Legacy9x };

// Overrides the environment for this process; FromEnvironment undoes that.
void SelectWindowsFamily(WindowsFamily family);

}  // namespace win32
