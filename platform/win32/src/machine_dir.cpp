// Lookup, creation and trust check of the machine state folder.
#include "win32/machine_dir.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace win32 {

namespace {

// The first usable source wins: LORVIK_MACHINE_DIR when set and non-empty, else an absolute
// XDG_STATE_HOME with the subfolder appended (XDG_STATE_HOME=/s gives /s/lorvik), else under HOME.
std::filesystem::path ChooseMachineStateDir() {
  if (const char* dir = std::getenv("LORVIK_MACHINE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  // A relative XDG_STATE_HOME is invalid and ignored, as the XDG base
  // directory rules say: it would give a machine per working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::filesystem::path(state) / "lorvik";
  }
  const char* home = std::getenv("HOME");
  // With HOME unset the result is relative to the working directory.
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "lorvik";
}

// The folder goes into the error as path1, which FindMachineFolderProblem reports as the problem's
// path.
[[noreturn]] void Refuse(const std::filesystem::path& dir, const std::string& why, std::errc code) {
  throw std::filesystem::filesystem_error(why, dir, std::make_error_code(code));
}

std::string Octal(mode_t mode) {
  char text[8];
  // Only the permission and special bits are kept, as four digits: mode 040755 gives "0755", which
  // with its NUL fits the eight bytes.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Creates the folder owner-only when it is missing (its parents as usual).
void Create(const std::filesystem::path& dir) {
  // Parents get the default mode; only the last folder is forced to 0700.
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path());
  }
  // EEXIST is accepted, so a folder made at the same moment by another process is taken, and the
  // trust check that follows decides.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::filesystem::filesystem_error("cannot create the machine folder", dir,
                                            std::error_code(errno, std::generic_category()));
  }
}

}  // namespace

namespace {

// The checks of CheckMachineDirTrusted on the status `info` of `dir`, which
// is `what` ("the machine folder").
void CheckTrusted(const std::filesystem::path& dir, const struct stat& info,
                  const std::string& what = "the machine folder") {
  // The link note shows only for lstat status, as from CheckMachineDevDir; stat follows links, so
  // a link to a folder passes here.
  if (!S_ISDIR(info.st_mode)) {
    Refuse(dir, what + " is not a folder" + (S_ISLNK(info.st_mode) ? " but a link; refused" : ""),
           std::errc::not_a_directory);
  }
  if (info.st_uid != ::geteuid()) {
    Refuse(dir,
           "bad owner of " + what + ": owned by uid " + std::to_string(info.st_uid) +
               ", not by this user (uid " + std::to_string(::geteuid()) + "); refused",
           std::errc::permission_denied);
  }
  // Read and search bits for others pass: mode 0755 passes, 0775 and 0757 are refused.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Refuse(dir,
           "bad permissions of " + what + ": mode " + Octal(info.st_mode) +
               " lets group or others write in it; refused (chmod go-w)",
           std::errc::permission_denied);
  }
}

}  // namespace

void CheckMachineDirTrusted(const std::filesystem::path& dir) {
  struct stat info{};
  if (::stat(dir.c_str(), &info) != 0) {
    throw std::filesystem::filesystem_error("cannot examine the machine folder", dir,
                                            std::error_code(errno, std::generic_category()));
  }
  CheckTrusted(dir, info);
}

void CheckMachineDevDir(const std::filesystem::path& dir) {
  const std::filesystem::path dev = dir / "dev";
  struct stat info{};
  // Creation is tried only when nothing at all stands at dev; any other lstat failure is left to
  // the second look.
  if (::lstat(dev.c_str(), &info) != 0 && errno == ENOENT) {
    // mkdir makes nothing where a link (even a dangling one) stands.
    if (::mkdir(dev.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::filesystem::filesystem_error("cannot create the machine folder's dev/", dev,
                                              std::error_code(errno, std::generic_category()));
    }
  }
  // This second look sees whatever stands now, including a folder another process just made.
  if (::lstat(dev.c_str(), &info) != 0) {
    throw std::filesystem::filesystem_error("cannot examine the machine folder's dev/", dev,
                                            std::error_code(errno, std::generic_category()));
  }
  CheckTrusted(dev, info, "the machine folder's dev/");
}

std::filesystem::path MachineStateDir() {
  std::filesystem::path dir = ChooseMachineStateDir();
  // The registry asks at every change: a folder that exists costs one look.
  struct stat info{};
  // A folder that is there is checked at once; otherwise Create makes it and
  // CheckMachineDirTrusted examines it anew.
  if (::stat(dir.c_str(), &info) == 0) {
    CheckTrusted(dir, info);
    return dir;
  }
  Create(dir);
  CheckMachineDirTrusted(dir);
  return dir;
}

std::optional<MachineFolderProblem> FindMachineFolderProblem() {
  std::filesystem::path dir;
  try {
    dir = MachineStateDir();
    CheckMachineDevDir(dir);
  } catch (const std::filesystem::filesystem_error& error) {
    // Only filesystem errors become kUnusable; any other exception reaches the caller.
    return MachineFolderProblem{MachineFolderProblem::Kind::kUnusable, error.path1(), error.what()};
  }
  struct statvfs disk{};
  // A failing statvfs is not a problem; no free blocks for unprivileged users or no free inodes
  // counts as a full disk.
  if (::statvfs(dir.c_str(), &disk) == 0 && (disk.f_bavail == 0 || disk.f_favail == 0)) {
    return MachineFolderProblem{MachineFolderProblem::Kind::kDiskFull, dir, {}};
  }
  return std::nullopt;
}

std::filesystem::path MachineLocksDir() {
  std::filesystem::path dir = MachineStateDir() / "locks";
  // Each call also checks the machine folder's trust again.
  std::filesystem::create_directories(dir);
  return dir;
}

// The link is built at link + ".new" and renamed over the link in one step; a stale staging link
// is removed first, and its removal error is overwritten by the next call.
bool PublishLink(const std::filesystem::path& link, const std::string& target) {
  std::filesystem::path staging = link;
  staging += ".new";
  std::error_code error;
  std::filesystem::remove(staging, error);
  std::filesystem::create_symlink(target, staging, error);
  if (!error) {
    std::filesystem::rename(staging, link, error);
  }
  return !error;
}

}  // namespace win32
