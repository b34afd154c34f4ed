// The kept-open lock file of a registry hive.
#include "hive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {

namespace {

// Opens a lock file; a symbolic link planted in its place is removed.
int OpenLockFile(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail with ELOOP when the last path component is a symbolic link.
  // That link is unlinked and the open retried with O_EXCL. Any other failure returns -1.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(path.c_str(), kFlags, 0600);
  if (fd >= 0 || errno != ELOOP || ::unlink(path.c_str()) != 0) {
    return fd;
  }
  return ::open(path.c_str(), kFlags | O_EXCL, 0600);
}

bool TakeLock(int fd) {
  // flock blocks until the lock is granted; EINTR retries, and any other error fails.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// A link count of 0 means the file was removed after opening. A lock on it would exclude nobody
// who opens the path anew.
bool StillLinked(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

}  // namespace

int HiveLockFile::Lock(const std::filesystem::path& path) {
  // In a forked child, or for another path, the old descriptor is dropped so a new one is opened.
  if (fd_ >= 0 && (pid_ != ::getpid() || path.native() != path_.native())) {
    Close();
  }
  if (fd_ >= 0) {
    if (TakeLock(fd_) && StillLinked(fd_)) {
      return fd_;
    }
    Close();
  }
  fd_ = OpenLockFile(path);
  if (fd_ < 0) {
    return -1;
  }
  pid_ = ::getpid();
  path_ = path;
  // If locking fails, Close sets fd_ to -1, so -1 is returned.
  if (!TakeLock(fd_)) {
    Close();
  }
  return fd_;
}

// The descriptor stays open for the next Lock.
void HiveLockFile::Unlock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
  }
}

void HiveLockFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace win32
