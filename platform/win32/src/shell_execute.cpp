// ShellExecuteA: programs are started detached through a double fork, so
// that the intermediate child is reaped at once and the program itself is
// adopted (and reaped) by init; a close-on-exec pipe tells whether exec
// succeeded.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "win32/shell.h"

namespace {

namespace fs = std::filesystem;

// Any result above 32 means success for ShellExecute; the SE_ERR codes returned here are all 32 or
// below.
constexpr INT kStarted = 42;

HINSTANCE Result(INT code) {
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code));
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool IsExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Each PATH entry is tried in order. An empty entry becomes the bare name, which is looked up in
// the current folder. An unset PATH finds nothing.
std::optional<fs::path> SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const fs::path candidate = fs::path(dirs.substr(0, colon)) / name;
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
    // The last entry has no colon after it, which ends the loop.
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

// The file to open: in the working folder, as given, then on PATH.
std::optional<fs::path> Resolve(const std::string& file, const char* directory) {
  // The working folder is tried first, and only for a relative name.
  if (directory != nullptr && *directory != '\0' && fs::path(file).is_relative() &&
      Exists(fs::path(directory) / file)) {
    return fs::path(directory) / file;
  }
  if (Exists(file)) {
    return fs::path(file);
  }
  // Only bare names, with no slash, are searched for on PATH.
  if (file.find('/') == std::string::npos) {
    return SearchPath(file);
  }
  return std::nullopt;
}

std::optional<fs::path> ResolveWithExe(const std::string& file, const char* directory) {
  if (auto found = Resolve(file, directory)) {
    return found;
  }
  const std::string suffix = ".exe";
  // If "foo.exe" is not found, "foo" is tried. The match ignores case, so "TOOL.EXE" becomes
  // "TOOL"; a name that is only ".exe" is not stripped.
  if (file.size() > suffix.size() &&
      strcasecmp(file.c_str() + file.size() - suffix.size(), suffix.c_str()) == 0) {
    return Resolve(file.substr(0, file.size() - suffix.size()), directory);
  }
  return std::nullopt;
}

// Starts `args` detached in `directory` (empty: the current one). Returns
// kStarted, or the failure code with nothing left running.
INT Spawn(std::vector<std::string> args, const std::string& directory) {
  // `argv` points into the strings of `args`, which must stay unchanged until the exec in the
  // grandchild.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  int status_pipe[2];
  // Close-on-exec means a successful exec closes the grandchild's write end without writing
  // anything.
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    return SE_ERR_OOM;
  }
  // Only async-signal-safe calls between fork and exec.
  const pid_t child = ::fork();
  if (child == 0) {
    // The intermediate child forks the program and exits at once. That lets the parent reap it
    // immediately, while the program itself is left to init.
    const pid_t program = ::fork();
    if (program < 0) {
      // A failed second fork is reported as ENOMEM.
      const int error = ENOMEM;
      (void)!::write(status_pipe[1], &error, sizeof error);
    } else if (program == 0) {
      int error = 0;
      // If chdir fails, its errno is reported and the exec is not tried.
      if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
        error = errno;
      } else {
        ::execv(argv[0], argv.data());
        error = errno;
      }
      (void)!::write(status_pipe[1], &error, sizeof error);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(status_pipe[1]);
  if (child < 0) {
    ::close(status_pipe[0]);
    return SE_ERR_OOM;
  }
  // Reaps the intermediate child, retrying on EINTR. The parent's own write end was closed above;
  // otherwise the read below would never see end of file.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(status_pipe[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  // End of file with nothing read means every write end closed without an error being written: the
  // exec succeeded.
  if (n == 0) {
    return kStarted;  // the pipe closed on a successful exec
  }
  // Other errors map to SE_ERR_NOASSOC; EACCES, for example, gives SE_ERR_NOASSOC.
  return error == ENOENT ? SE_ERR_FNF : error == ENOMEM ? SE_ERR_OOM : SE_ERR_NOASSOC;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT) {
  if (file == nullptr || *file == '\0') {
    return Result(SE_ERR_FNF);
  }
  // Only a null, empty or "open" verb is handled, in any letter case.
  if (verb != nullptr && *verb != '\0' && strcasecmp(verb, "open") != 0) {
    return Result(SE_ERR_NOASSOC);
  }
  const std::string working = directory != nullptr ? directory : "";
  std::error_code error;
  // A working folder that is given but is not a directory gives SE_ERR_PNF.
  if (!working.empty() && !fs::is_directory(working, error)) {
    return Result(SE_ERR_PNF);
  }
  const auto target = ResolveWithExe(file, directory);
  if (!target) {
    return Result(SE_ERR_FNF);
  }
  if (IsExecutableFile(*target)) {
    // The path is made absolute before Spawn changes folder; a relative path would otherwise be
    // looked up from the new folder.
    std::vector<std::string> args{fs::absolute(*target, error).string()};
    for (std::string& arg : win32::SplitCommandLine(parameters != nullptr ? parameters : "")) {
      args.push_back(std::move(arg));
    }
    return Result(Spawn(std::move(args), working));
  }
  // A file that is not executable is handed to xdg-open, and `parameters` is dropped.
  const auto opener = SearchPath("xdg-open");
  if (!opener) {
    return Result(SE_ERR_NOASSOC);
  }
  return Result(Spawn({opener->string(), fs::absolute(*target, error).string()}, working));
}
