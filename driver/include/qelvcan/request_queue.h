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
