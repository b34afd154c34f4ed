// The keys every machine has from its first start, so that programs which
// open them without creating them (the start-at-log-in entries under the
// Run key) find them on a new machine state folder too.
#include "machine.h"

#include "win32/errors.h"
#include "win32/registry.h"

namespace substrate {
namespace {

constexpr const char* kStandardKeys[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
};

}  // namespace

void CreateStandardKeys() {
  for (const char* path : kStandardKeys) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegCloseKey(key);
    }
  }
}

}  // namespace substrate
