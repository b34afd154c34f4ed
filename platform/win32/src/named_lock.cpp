// Machine-wide names on flock(2). Every holder keeps a shared lock on the
// name's file. A creator tells "new" from "existing" by trying an exclusive
// lock first; that test and the step down to a shared lock happen under one
// exclusive guard lock, so two processes never both see a name as new.
#include "named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "win32/machine_dir.h"

namespace win32 {

namespace {

// Object names may hold any character; keep a safe file name that maps each
// name to one file.
std::string FileNameFor(const std::string& kind, const std::string& name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string file = kind + "-";
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '{' || c == '}' || c == '-' || c == '.') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  return file + ".lock";
}

int OpenLockFile(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

int FlockRetrying(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::optional<NamedLock> NamedLock::Acquire(const std::string& kind, const std::string& name,
                                            bool* existed) {
  std::filesystem::path dir;
  try {
    dir = MachineLocksDir();
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
  const int guard = OpenLockFile(dir / ".guard");
  if (guard < 0) {
    return std::nullopt;
  }
  std::optional<NamedLock> held;
  if (FlockRetrying(guard, LOCK_EX) == 0) {
    const int fd = OpenLockFile(dir / FileNameFor(kind, name));
    if (fd >= 0) {
      *existed = FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0;
      if (FlockRetrying(fd, LOCK_SH) == 0) {
        held.emplace(NamedLock(fd));
      } else {
        ::close(fd);
      }
    }
  }
  ::close(guard);  // also releases the guard lock
  return held;
}

NamedLock::NamedLock(NamedLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NamedLock::~NamedLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace win32
