// Mutex objects: owned by one thread at a time, recursively. A named mutex
// also holds its name machine-wide, so another process creating the same
// name learns that it exists; ownership itself is kept within the process.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "named_lock.h"
#include "win32/waitable.h"

namespace win32 {

class MutexObject : public Waitable {
 public:
  MutexObject() = default;
  MutexObject(std::string name, NamedLock hold) : name_(std::move(name)), hold_(std::move(hold)) {}
  // Lets go of the name, then tells creators waiting for it.
  ~MutexObject() override;

  bool Wait(DWORD milliseconds) override;
  // False when the calling thread does not own the mutex.
  bool Release();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;  // default id: not owned
  unsigned recursion_ = 0;
  std::string name_;                // empty for an unnamed mutex
  std::optional<NamedLock> hold_;  // the machine-wide hold on the name
};

}  // namespace win32
