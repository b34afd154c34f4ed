// Child process of the win32 tests. Commands:
//   mutex NAME                 create the named mutex, print "new" or "exists",
//                              hold it until stdin closes
//   regset KEY PREFIX COUNT    set COUNT values PREFIX0.. under HKEY_LOCAL_MACHINE
//                              KEY, print "done"
//   modulepath                 print GetModuleFileNameA's answer
//   regfill KEY FIRST NAMES SIZE  from FIRST on, set value v<i % NAMES> of KEY
//                              to RegistryFillText(i, SIZE) and print i once
//                              it is acknowledged, until killed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "registry_fill.h"
#include "win32/win32.h"

namespace {

void HoldUntilStdinCloses() {
  while (std::getchar() != EOF) {
  }
}

int Mutex(const char* name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) {
    std::puts("failed");
    return 1;
  }
  std::puts(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
  std::fflush(stdout);
  HoldUntilStdinCloses();
  CloseHandle(mutex);
  return 0;
}

int RegSet(const char* key_path, const std::string& prefix, int count) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::puts("failed");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    const DWORD data = static_cast<DWORD>(i);
    if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                       sizeof data) != ERROR_SUCCESS) {
      std::puts("failed");
      return 1;
    }
  }
  RegCloseKey(key);
  std::puts("done");
  return 0;
}

int RegFill(const char* key_path, long first, long names, std::size_t size) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::puts("failed");
    return 1;
  }
  for (long i = first;; ++i) {
    const std::string name = "v" + std::to_string(i % names);
    const std::string text = RegistryFillText(i, size);
    if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS) {
      std::puts("failed");
      return 1;
    }
    std::printf("%ld\n", i);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "mutex") == 0) {
    return Mutex(argv[2]);
  }
  if (argc == 2 && std::strcmp(argv[1], "modulepath") == 0) {
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::puts(path);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "regset") == 0) {
    return RegSet(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (argc == 6 && std::strcmp(argv[1], "regfill") == 0) {
    return RegFill(argv[2], std::atol(argv[3]), std::atol(argv[4]),
                   static_cast<std::size_t>(std::atol(argv[5])));
  }
  return 2;
}
