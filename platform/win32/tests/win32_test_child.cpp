// Child process of the win32 tests. Commands:
//   mutex NAME                 create the named mutex, print "new" or "exists",
//                              hold it until stdin closes
//   regset KEY PREFIX COUNT    set COUNT values PREFIX0.. under HKEY_LOCAL_MACHINE
//                              KEY, print "done"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "mutex") == 0) {
    return Mutex(argv[2]);
  }
  return 2;
}
