// A machine-wide name held by open file locks in the machine state folder:
// the name exists while any process holds it, and a process that ends, also
// by a crash, lets go of it because the kernel drops its locks.
#pragma once

#include <optional>
#include <string>

namespace win32 {

class NamedLock {
 public:
  // Takes a hold on `name` (of the kind, e.g. "mutex"). `existed` tells
  // whether another holder had it already. Empty when the locks folder
  // cannot be used.
  static std::optional<NamedLock> Acquire(const std::string& kind, const std::string& name,
                                          bool* existed);

  NamedLock(NamedLock&& other) noexcept;
  NamedLock& operator=(NamedLock&& other) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock();

 private:
  explicit NamedLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace win32
