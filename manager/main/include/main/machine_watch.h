// CMachineWatch: notices at once that the machine the service runs on is
// lost (its server ended or was killed: every request on it fails with
// ERROR_DEVICE_REMOVED). From Start to Stop a thread waits for the loss of
// the machine that served the process at Start and then calls `lost` once,
// on that thread. With a private machine there is nothing to watch.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace name_main {

class CMachineWatch {
 public:
  CMachineWatch() = default;
  ~CMachineWatch() { Stop(); }
  CMachineWatch(const CMachineWatch&) = delete;
  CMachineWatch& operator=(const CMachineWatch&) = delete;

  // Watches the machine serving the process now (after a watch before it
  // is stopped). Main thread.
  void Start(std::function<void()> lost);
  // Ends the watch and waits for its thread (at most a tenth of a second);
  // never from `lost`. Main thread.
  void Stop();

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace name_main
