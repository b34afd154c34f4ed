// Deferred completion of the requests finished under the global lock.
#include "locked_section.h"

namespace qelvcan {

NTSTATUS LockedSection::FinishCurrent(Request& request, NTSTATUS status, ULONG information) {
  request.SetOutcome(status, information);
  current_ = &request;
  return status;
}

void LockedSection::Finish(Request& request, NTSTATUS status, ULONG information) {
  request.SetOutcome(status, information);
  request.link = nullptr;
  if (tail_ == nullptr) {
    head_ = &request;
  } else {
    tail_->link = &request;
  }
  tail_ = &request;
}

LockedSection::~LockedSection() {
  platform_.ReleaseLock();
  if (current_ != nullptr) {
    current_->Complete();
  }
  for (Request* request = head_; request != nullptr;) {
    Request* next = request->link;
    request->Complete();
    request = next;
  }
}

}  // namespace qelvcan
