// Byte ring of one direction of a port: fixed size; Put overwrites the
// oldest bytes when full (callers that must not lose any put no more than
// Free()). The buffer memory is supplied and taken back by the owner.
#pragma once

#include "win32/types.h"

namespace qelvcan {

class RingBuffer {
 public:
  // Installs an empty ring over `buffer` of `size` bytes.
  void Install(UCHAR* buffer, ULONG size);
  // Removes the buffer and returns it (null if none); the ring becomes absent.
  UCHAR* Detach();

  bool Present() const { return buffer_ != nullptr; }
  ULONG Size() const { return size_; }
  ULONG Count() const { return count_; }
  ULONG Free() const { return size_ - count_; }
  // Forgets the stored bytes; the start index stays where it is.
  void Clear() { count_ = 0; }

  // Stores up to Size() bytes of `data` (of a longer block only the first
  // Size() bytes), overwriting the oldest bytes when full. Returns the number
  // stored. An absent ring stores nothing.
  ULONG Put(const UCHAR* data, ULONG length);
  // Moves up to `limit` of the oldest bytes to `out`; returns the number.
  ULONG Take(UCHAR* out, ULONG limit);

 private:
  UCHAR* buffer_ = nullptr;
  ULONG size_ = 0;
  ULONG start_ = 0;  // position of the oldest byte
  ULONG count_ = 0;  // bytes stored
};

}  // namespace qelvcan
