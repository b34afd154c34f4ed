// The shared change counter of a hive.
#include "hive_change_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace win32 {

void HiveChangeCounter::Map(const std::filesystem::path& lock_file) {
  Unmap();
  // An open of its own: a mapping keeps its open file alive, and a lock
  // taken through that would then outlive the locker's close.
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  // The counter's bytes get real storage before they are mapped: a page with
  // none (a hole, or a file grown on a full disk) ends the process with
  // SIGBUS at its first touch. Without storage the hive goes uncounted.
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      ::posix_fallocate(fd, 0, sizeof *count_) == 0) {
    void* mapped = ::mmap(nullptr, sizeof *count_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) {
      count_ = static_cast<std::uint64_t*>(mapped);
    }
  }
  if (fd >= 0) {
    ::close(fd);
  }
}

void HiveChangeCounter::Unmap() {
  if (count_ != nullptr) {
    ::munmap(count_, sizeof *count_);
  }
  count_ = nullptr;
}

std::optional<std::uint64_t> HiveChangeCounter::Read() const {
  if (count_ == nullptr) {
    return std::nullopt;
  }
  return std::atomic_ref(*count_).load(std::memory_order_acquire);
}

void HiveChangeCounter::Raise() {
  if (count_ != nullptr) {
    std::atomic_ref(*count_).fetch_add(1, std::memory_order_acq_rel);
  }
}

}  // namespace win32
