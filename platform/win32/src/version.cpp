// GetVersion with a selectable Windows family.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "win32/system_info.h"
#include "win32/version_select.h"

namespace win32 {

namespace {

std::atomic<WindowsFamily> selected{WindowsFamily::FromEnvironment};

// Low byte major, next byte minor, high word build (NT) or flags (9x).
constexpr DWORD kWindowsXp = (2600u << 16) | (1u << 8) | 5u;
constexpr DWORD kWindows98 = 0xC0000000u | (10u << 8) | 4u;

}  // namespace

void SelectWindowsFamily(WindowsFamily family) { selected.store(family); }

}  // namespace win32

DWORD GetVersion() {
  using win32::WindowsFamily;
  WindowsFamily family = win32::selected.load();
  if (family == WindowsFamily::FromEnvironment) {
    const char* env = std::getenv("LORVIK_WINDOWS_FAMILY");
    family = env != nullptr && std::strcmp(env, "9x") == 0 ? WindowsFamily::Legacy9x
                                                           : WindowsFamily::Nt;
  }
  return family == WindowsFamily::Legacy9x ? win32::kWindows98 : win32::kWindowsXp;
}
