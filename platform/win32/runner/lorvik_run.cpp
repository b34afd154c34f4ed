// lorvik-run: started by the session's autostart entry, starts every
// program that the Run keys of this machine (HKEY_LOCAL_MACHINE, then
// HKEY_CURRENT_USER) list. A value is a command line: a program, quoted
// when its path has blanks, then its parameters.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "win32/win32.h"

namespace {

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The program and the parameters of a command line.
std::pair<std::string, std::string> SplitCommand(const std::string& command) {
  if (!command.empty() && command[0] == '"') {
    const std::size_t close = command.find('"', 1);
    const std::string program = command.substr(1, close == std::string::npos ? close : close - 1);
    const std::size_t rest = close == std::string::npos ? command.size() : close + 1;
    const std::size_t start = command.find_first_not_of(' ', rest);
    return {program, start == std::string::npos ? "" : command.substr(start)};
  }
  std::error_code error;
  if (std::filesystem::is_regular_file(command, error)) {
    return {command, ""};
  }
  const std::size_t blank = command.find(' ');
  return {command.substr(0, blank),
          blank == std::string::npos ? "" : command.substr(command.find_first_not_of(' ', blank))};
}

int StartAll(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 0;
  }
  int failures = 0;
  for (DWORD index = 0;; ++index) {
    char name[256];
    char data[4096] = {};
    DWORD length = sizeof name;
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    const LONG status = RegEnumValueA(key, index, name, &length, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &size);
    if (status == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) {
      continue;
    }
    const auto [program, parameters] = SplitCommand(data);
    const std::string folder = std::filesystem::path(program).parent_path().string();
    const auto result = reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, "open", program.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                      folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
    if (result <= 32) {
      std::fprintf(stderr, "lorvik-run: cannot start %s (%s)\n", name, data);
      ++failures;
    }
  }
  RegCloseKey(key);
  return failures;
}

}  // namespace

int main() {
  const int failures = StartAll(HKEY_LOCAL_MACHINE) + StartAll(HKEY_CURRENT_USER);
  return failures == 0 ? 0 : 1;
}
