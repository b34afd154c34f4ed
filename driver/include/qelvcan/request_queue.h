// First-in first-out queue of held requests, linked through the requests'
// own link field so that queueing never allocates.
#pragma once

#include "qelvcan/driver_platform.h"

namespace qelvcan {

class RequestQueue {
 public:
  bool Empty() const { return head_ == nullptr; }

  void Push(Request& request) {
    request.link = nullptr;
    if (tail_ == nullptr) {
      head_ = &request;
    } else {
      tail_->link = &request;
    }
    tail_ = &request;
  }

  Request* Front() const { return head_; }

  // Takes `request` out wherever it stands; whether it was queued.
  bool Remove(Request& request) {
    Request* previous = nullptr;
    for (Request* at = head_; at != nullptr; previous = at, at = at->link) {
      if (at != &request) {
        continue;
      }
      (previous == nullptr ? head_ : previous->link) = at->link;
      if (tail_ == at) {
        tail_ = previous;
      }
      at->link = nullptr;
      return true;
    }
    return false;
  }

  // Removes and returns the oldest request, or null when empty.
  Request* Pop() {
    Request* request = head_;
    if (request != nullptr) {
      head_ = request->link;
      if (head_ == nullptr) {
        tail_ = nullptr;
      }
      request->link = nullptr;
    }
    return request;
  }

 private:
  Request* head_ = nullptr;
  Request* tail_ = nullptr;
};

}  // namespace qelvcan
