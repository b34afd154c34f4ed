// A stretch of work under the driver's global lock. Requests finished inside
// it are completed only after the lock is released, so a completion never
// runs with the lock held. The held requests the dispatched request released
// complete first, in the order they were finished, then the dispatched
// request itself, as the system delivers them; a handler may ask for the
// dispatched request first instead (a new wait mask before the wait it ends).
#pragma once

#include "qelvcan/driver_platform.h"

namespace qelvcan {

class LockedSection {
 public:
  explicit LockedSection(Platform& platform) : platform_(platform) { platform_.AcquireLock(); }
  ~LockedSection();
  LockedSection(const LockedSection&) = delete;
  LockedSection& operator=(const LockedSection&) = delete;

  // Finishes the request being dispatched; returns `status`.
  NTSTATUS FinishCurrent(Request& request, NTSTATUS status, ULONG information);
  // Finishes a held request taken out of its queue.
  void Finish(Request& request, NTSTATUS status, ULONG information);
  // The dispatched request completes before the held ones it released.
  void CurrentCompletesFirst() { currentFirst_ = true; }
  // Drops and retakes the lock around passive-level work.
  void Unlock() { platform_.ReleaseLock(); }
  void Relock() { platform_.AcquireLock(); }

 private:
  Platform& platform_;
  Request* current_ = nullptr;
  bool currentFirst_ = false;
  Request* head_ = nullptr;
  Request* tail_ = nullptr;
};

// Marks `request` pending for the dispatch routine's STATUS_PENDING.
inline NTSTATUS Hold(Request& request) {
  request.MarkPending();
  return STATUS_PENDING;
}

}  // namespace qelvcan
