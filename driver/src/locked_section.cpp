// Deferred completion of the requests finished under the global lock.
#include "locked_section.h"

namespace qelvcan {

// The outcome is only recorded here; the destructor completes the request once the lock is
// released.
NTSTATUS LockedSection::FinishCurrent(Request& request, NTSTATUS status, ULONG information) {
  request.SetOutcome(status, information);
  current_ = &request;
  return status;
}

void LockedSection::Finish(Request& request, NTSTATUS status, ULONG information) {
  request.SetOutcome(status, information);
  request.link = nullptr;
  // A null tail means an empty list; requests chain through link, so they complete in the order
  // they were finished.
  if (tail_ == nullptr) {
    head_ = &request;
  } else {
    tail_->link = &request;
  }
  tail_ = &request;
}

LockedSection::~LockedSection() {
  platform_.ReleaseLock();
  Request* current = current_;
  // Clearing current keeps the dispatched request from completing twice below.
  if (current != nullptr && currentFirst_) {
    current->Complete();
    current = nullptr;
  }
  for (Request* request = head_; request != nullptr;) {
    Request* next = request->link;
    request->Complete();
    request = next;
  }
  if (current != nullptr) {
    current->Complete();
  }
}

}  // namespace qelvcan
