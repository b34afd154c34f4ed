// Loading, reloading and writing of a hive file.
#include "registry_hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic_file.h"
#include "registry_format.h"
#include "win32/errors.h"
#include "win32/machine_dir.h"

namespace win32 {

namespace {

std::optional<std::filesystem::path> StateDir() {
  try {
    return MachineStateDir();
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

// Holds an exclusive lock on the hive's lock file while alive. The lock is
// on a file of its own because the hive file is replaced on every write.
class HiveLock {
 public:
  explicit HiveLock(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  ~HiveLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::optional<RegistryHive::Stamp> RegistryHive::ReadStamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool RegistryHive::SameStamp(const std::optional<Stamp>& a, const std::optional<Stamp>& b) {
  if (!a || !b) {
    return !a && !b;
  }
  return a->device == b->device && a->inode == b->inode && a->size == b->size &&
         a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec;
}

void RegistryHive::Reload(const std::filesystem::path& path, std::string text) {
  RegistryKey fresh = ParseHive(text);
  GraftVolatileKeys(root_, fresh);
  root_ = std::move(fresh);
  text_ = std::move(text);
  path_ = path;
  loaded_ = true;
}

RegistryKey& RegistryHive::Refresh() {
  if (const auto dir = StateDir()) {
    const std::filesystem::path path = *dir / file_name_;
    auto stamp = ReadStamp(path);
    if (!loaded_ || path != path_ || !SameStamp(stamp_, stamp)) {
      // The stamp is taken before the content: if the file is replaced in
      // between, the next Refresh sees a newer stamp and reads it again.
      stamp_ = stamp;
      Reload(path, ReadWholeFile(path).value_or(std::string()));
    }
  }
  return root_;
}

LONG RegistryHive::Modify(const std::function<LONG(RegistryKey&)>& change) {
  const auto dir = StateDir();
  if (!dir) {
    return ERROR_ACCESS_DENIED;
  }
  HiveLock lock(*dir / (file_name_ + ".lock"));
  if (!lock.held()) {
    return ERROR_ACCESS_DENIED;
  }
  // Under the lock the content decides, not the stamp: a replaced file can
  // get the old one's inode, size and (coarse) time.
  const std::filesystem::path path = *dir / file_name_;
  stamp_ = ReadStamp(path);
  std::string text = ReadWholeFile(path).value_or(std::string());
  if (!loaded_ || path != path_ || text != text_) {
    Reload(path, std::move(text));
  }
  const LONG status = change(root_);
  if (status != ERROR_SUCCESS) {
    return status;
  }
  std::string after = FormatHive(root_);
  if (after == text_) {
    return status;
  }
  if (!WriteFileAtomically(path_, after)) {
    loaded_ = false;
    return ERROR_ACCESS_DENIED;
  }
  stamp_ = ReadStamp(path_);
  text_ = std::move(after);
  return status;
}

void RegistryHive::Forget() {
  root_ = RegistryKey();
  text_.clear();
  loaded_ = false;
}

}  // namespace win32
