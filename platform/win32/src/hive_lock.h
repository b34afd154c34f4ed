// The lock of a registry hive across processes: an exclusive flock on a
// file of its own, because the hive file is replaced on compaction. The
// file stays open between locks, so a change costs a lock and an unlock
// instead of an open and a close; it is opened again for another path,
// when it was removed meanwhile (others then lock a new file), and in a
// forked child, whose inherited descriptor shares its parent's lock.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace win32 {

class HiveLockFile {
 public:
  HiveLockFile() = default;
  HiveLockFile(const HiveLockFile&) = delete;
  HiveLockFile& operator=(const HiveLockFile&) = delete;
  ~HiveLockFile() { Close(); }

  // Takes the lock of the file at `path` (made when missing; a symbolic
  // link planted there is replaced). The descriptor, or -1 when the file
  // cannot be opened or locked.
  int Lock(const std::filesystem::path& path);
  void Unlock();
  // Closes the file (which ends a lock still held).
  void Close();

 private:
  int fd_ = -1;
  pid_t pid_ = 0;  // the process that opened it
  std::filesystem::path path_;
};

// Holds the lock for its scope.
class HiveLock {
 public:
  HiveLock(HiveLockFile& file, const std::filesystem::path& path)
      : file_(file), fd_(file.Lock(path)) {}
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  ~HiveLock() {
    if (fd_ >= 0) {
      file_.Unlock();
    }
  }
  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  HiveLockFile& file_;
  int fd_;
};

}  // namespace win32
