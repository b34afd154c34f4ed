// Put and Take of the port byte ring.
#include "qelvcan/ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace qelvcan {

// The buffer is written through once here: the memory a ring holds is
// taken when it is installed, not page by page as the ring first wraps.
void RingBuffer::Install(UCHAR* buffer, ULONG size) {
  if (buffer != nullptr) {
    std::memset(buffer, 0, size);
  }
  buffer_ = buffer;
  size_ = buffer != nullptr ? size : 0;
  start_ = 0;
  count_ = 0;
}

UCHAR* RingBuffer::Detach() {
  UCHAR* buffer = buffer_;
  Install(nullptr, 0);
  return buffer;
}

ULONG RingBuffer::Put(const UCHAR* data, ULONG length) {
  if (buffer_ == nullptr || size_ == 0 || length == 0) {
    return 0;
  }
  length = std::min(length, size_);
  const ULONG write = static_cast<ULONG>((ULONGLONG{start_} + count_) % size_);
  if (ULONGLONG{count_} + length > size_) {
    ULONGLONG start = ULONGLONG{start_} + count_ + length - size_;
    if (start >= size_) {
      start -= size_;
    }
    start_ = static_cast<ULONG>(start);
  }
  count_ = static_cast<ULONG>(std::min<ULONGLONG>(ULONGLONG{count_} + length, size_));
  const ULONG first = std::min(length, size_ - write);
  std::memcpy(buffer_ + write, data, first);
  std::memcpy(buffer_, data + first, length - first);
  return length;
}

ULONG RingBuffer::Take(UCHAR* out, ULONG limit) {
  if (buffer_ == nullptr) {
    return 0;
  }
  const ULONG n = std::min(limit, count_);
  if (n == 0) {
    return 0;
  }
  const ULONG first = std::min(n, size_ - start_);
  std::memcpy(out, buffer_ + start_, first);
  std::memcpy(out + first, buffer_, n - first);
  start_ = static_cast<ULONG>((ULONGLONG{start_} + n) % size_);
  count_ -= n;
  return n;
}

}  // namespace qelvcan
