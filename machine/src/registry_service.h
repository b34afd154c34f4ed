// The machine's registry as the server serves it: HKEY_LOCAL_MACHINE of the
// server's own registry, which keeps the persistent hive in its files and
// the volatile keys in the server's memory.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "win32/machine_registry.h"

namespace machine {

const MachineRegistryCalls* ServerRegistry();

// While alive, brings the machine's hive to the disk every kFlushInterval
// (each change reaches the kernel at once, so only a power loss could take
// one), and once more at its end. The registry's lines go to the server log.
class RegistryFlusher {
 public:
  static constexpr auto kFlushInterval = std::chrono::seconds(1);

  RegistryFlusher();
  ~RegistryFlusher();
  RegistryFlusher(const RegistryFlusher&) = delete;
  RegistryFlusher& operator=(const RegistryFlusher&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace machine
