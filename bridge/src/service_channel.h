// CServiceChannel: the bridge's one handle to the qelvcan driver, shared by
// the port thread and the installation exports. Requests run under a shared
// lock, so a reopen (which takes the lock exclusively) never closes a handle
// while a request of another thread is still using it.
#pragma once

#include "win32/win32.h"

#include <atomic>
#include <shared_mutex>

class CServiceChannel {
 public:
  static constexpr DWORD kRequestTimeoutMs = 1000;

  explicit CServiceChannel(bool legacy) : legacy(legacy) {}
  ~CServiceChannel();
  CServiceChannel(const CServiceChannel&) = delete;
  CServiceChannel& operator=(const CServiceChannel&) = delete;

  // EnsureChannel: opens the channel if it is not open (or its machine is
  // gone: a request failed with ERROR_DEVICE_REMOVED); whether it is now.
  bool Ensure();
  // Closes the channel and opens it again; whether it is now open.
  bool Reopen();
  // Request with the standard time limit, or without one (the legacy poll).
  // Both fail at once on a channel that is not open.
  // A request that fails with ERROR_DEVICE_REMOVED marks the channel lost.
  bool Timed(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned);
  bool Plain(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned);

  // Port thread: waits while the driver has no work for it (no byte to
  // collect, no paced write or timed read), until the driver has some or
  // `running` clears. Whether it waited; false when the driver had work at
  // once or offers no such wait (the legacy driver): the caller keeps its
  // 1 ms cycle then. Holds no lock while waiting, so a reopen is never held
  // up; closing the handle ends the wait.
  bool WaitForWork(const std::atomic<bool>& running);

  bool Legacy() const { return legacy; }
  // Whether the machine the channel was opened on is gone (until Ensure or
  // Reopen opens it on the machine that serves now).
  bool Lost() const { return lost.load(); }

 private:
  const bool legacy;
  std::shared_mutex lock;  // shared: a request in flight; exclusive: open or close
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::atomic<bool> lost{false};

  bool Checked(bool ok);
};
