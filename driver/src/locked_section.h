// A stretch of work under the driver's global lock. Requests finished inside
// it are completed only after the lock is released, so a completion never
// runs with the lock held; the request being dispatched completes first, then
// the held requests it released, in the order they were finished.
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
  // Drops and retakes the lock around passive-level work.
  void Unlock() { platform_.ReleaseLock(); }
  void Relock() { platform_.AcquireLock(); }

 private:
  Platform& platform_;
  Request* current_ = nullptr;
  Request* head_ = nullptr;
  Request* tail_ = nullptr;
};

// Marks `request` pending for the dispatch routine's STATUS_PENDING.
inline NTSTATUS Hold(Request& request) {
  request.MarkPending();
  return STATUS_PENDING;
}

}  // namespace qelvcan
