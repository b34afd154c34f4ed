// The XDG autostart entry that stands for the Run keys.
#include "run_autostart.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/system_info.h"

namespace win32 {

namespace {

constexpr const char* kRunPath[] = {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"};
constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

bool AnyRunValue() {
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
      continue;
    }
    char name[256];
    DWORD length = sizeof name;
    const LONG status = RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      return true;
    }
  }
  return false;
}

// One argument of a desktop entry's Exec line, quoted.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "\"";
}

// A string value of a desktop entry: a backslash is written doubled.
std::string Escaped(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    escaped += c;
    if (c == '\\') escaped += c;
  }
  return escaped;
}

std::string EntryText() {
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  const std::filesystem::path runner = std::filesystem::path(program).parent_path() / "lorvik-run";
  std::string exec = Quoted(runner.string());
  if (const char* dir = std::getenv("LORVIK_MACHINE_DIR"); dir != nullptr && *dir != '\0') {
    exec = "env " + Quoted(std::string("LORVIK_MACHINE_DIR=") + dir) + " " + exec;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Lorvik Run keys\n"
         "Comment=Starts the programs that the Run keys of the Lorvik machine list\n"
         "Exec=" + exec + "\n"
         // Once the runner is gone (the package removed), the session skips
         // the entry instead of failing to start it.
         "TryExec=" + Escaped(runner.string()) + "\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

bool IsRunKeyPath(const RegistryPath& path) {
  if (path.size() != std::size(kRunPath)) {
    return false;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!SameRegistryName(path[i], kRunPath[i])) {
      return false;
    }
  }
  return true;
}

std::filesystem::path RunAutostartEntry() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
  const std::filesystem::path base = config != nullptr && *config == '/'
                                         ? std::filesystem::path(config)
                                         : std::filesystem::path(home != nullptr ? home : ".") / ".config";
  return base / "autostart" / "lorvik-run.desktop";
}

void SyncRunAutostart() {
  const std::filesystem::path entry = RunAutostartEntry();
  std::error_code error;
  const bool exists = std::filesystem::exists(entry, error);
  if (AnyRunValue()) {
    if (!exists) {
      std::filesystem::create_directories(entry.parent_path(), error);
      std::ofstream(entry) << EntryText();
    }
  } else if (exists) {
    std::filesystem::remove(entry, error);
  }
}

}  // namespace win32
