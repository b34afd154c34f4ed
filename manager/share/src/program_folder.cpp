// GetProgramFolder and SetRunAtStartup.
#include "share/program_folder.h"

#include <win32/errors.h>
#include <win32/registry.h>
#include <win32/system_info.h>

namespace name_share {

namespace {

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string ProgramPath() {
  char path[MAX_PATH] = {};
  // The executable's full path; a path longer than MAX_PATH comes back cut by the call.
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace

std::string GetProgramFolder() {
  const std::string path = ProgramPath();
  // Keeps everything up to and including the last '/', so the result ends in a separator. With no
  // '/', npos + 1 wraps to 0 and the folder is empty.
  return path.substr(0, path.find_last_of('/') + 1);
}

void SetRunAtStartup(BOOL run) {
  HKEY key = nullptr;
  // Only an existing Run key is opened; when it is absent, nothing is created and the call does
  // nothing.
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kRunKey, &key) != ERROR_SUCCESS) {
    return;
  }
  const std::string path = ProgramPath();
  // The value's name is the executable's file name, and its data is the full path including the
  // terminating null.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (run) {
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
  } else {
    RegDeleteValueA(key, name.c_str());
  }
  RegCloseKey(key);
}

}  // namespace name_share
