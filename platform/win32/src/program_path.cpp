// The running program's path, the library's folder and the places of the
// machine server program.
#include "win32/program_path.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <algorithm>
#include <system_error>

namespace win32 {
namespace {

// This file name is looked for in each candidate folder.
constexpr const char* kServerProgram = "lvmachine";

}  // namespace

// The path the program was started by is kept when it is absolute and the same file as
// /proc/self/exe, so a start through a symlink keeps the symlink's folder. If equivalent fails or
// the files differ, the resolved path (possibly empty) is returned.
std::filesystem::path ProgramPath() {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::read_symlink("/proc/self/exe", error);
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started != nullptr && started[0] == '/') {
    const std::filesystem::path given = std::filesystem::path(started).lexically_normal();
    if (std::filesystem::equivalent(given, resolved, error)) {
      return given;
    }
  }
  return resolved;
}

// Looking up this function's own address finds the file of the library that holds this code. The
// path is canonicalised, and an empty path means it is unknown.
std::filesystem::path LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LibraryFolder), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::filesystem::path() : library.parent_path();
}

// Candidates come in the order program folder, library folder, installed folder. Empty folders are
// skipped, and equal paths appear once.
std::vector<std::filesystem::path> MachineServerCandidates() {
  std::vector<std::filesystem::path> candidates;
  for (const std::filesystem::path& folder :
       {ProgramPath().parent_path(), LibraryFolder(),
        std::filesystem::path(LORVIK_INSTALLED_PROGRAM_DIR)}) {
    const std::filesystem::path program = folder / kServerProgram;
    if (!folder.empty() &&
        std::find(candidates.begin(), candidates.end(), program) == candidates.end()) {
      candidates.push_back(program);
    }
  }
  return candidates;
}

}  // namespace win32
