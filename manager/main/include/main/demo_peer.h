// The demonstration peer of the shipped demonstration configuration: an
// application that writes to COM5 (virtual CAN bus) and COM6 (echo CAN)
// and reads what comes back, and a node on the virtual bus that answers
// every frame of COM5, so both counters of both ports move.
#pragma once

#include <atomic>
#include <thread>

namespace name_main {

class CDemoPeer {
 public:
  // Starts the peer's thread; it writes every `periodMs` until destroyed.
  explicit CDemoPeer(unsigned periodMs);
  ~CDemoPeer();
  CDemoPeer(const CDemoPeer&) = delete;
  CDemoPeer& operator=(const CDemoPeer&) = delete;

 private:
  void Run();

  unsigned m_periodMs;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace name_main
