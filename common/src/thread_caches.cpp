/*
 * Re-executes the running program with glibc's per-thread malloc cache count set to zero in
 * GLIBC_TUNABLES. An existing tcache_count setting makes it return at once, so the new image does
 * not exec again. When the path can't be read or execv returns, the caller just carries on, with
 * the variable restored after a failed exec.
 */
#include "common/thread_caches.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace lorvik {
namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kCacheCount[] = "glibc.malloc.tcache_count=";

}  // namespace

void RunWithoutThreadCaches(char** argv) {
  const char* set = std::getenv(kTunables);
  const std::optional<std::string> before =
      set == nullptr ? std::nullopt : std::optional<std::string>(set);
  if (before && before->find(kCacheCount) != std::string::npos) {
    return;
  }
  // The program's own path rather than /proc/self/exe, which would rename
  // the process to "exe".
  std::error_code error;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) {
    return;
  }
  const std::string off = std::string(kCacheCount) + "0";
  // Other tunables stay, joined to the new setting by a colon.
  setenv(kTunables, (before && !before->empty() ? *before + ":" + off : off).c_str(), 1);
  execv(program.c_str(), argv);
  if (before) {
    setenv(kTunables, before->c_str(), 1);
  } else {
    unsetenv(kTunables);
  }
}

}  // namespace lorvik
