// Frame queue of a port record (see vcom_info.h).
#include "vcom_info.h"

#include <algorithm>

// A call with no frames returns before taking the lock, so it neither allocates the ring nor marks
// the wake.
void _tagVComInfo::Push(const CANFrame* input, int n) {
  if (n <= 0) {
    return;
  }
  std::unique_lock guard(lock);
  if (!frames) {
    frames = std::make_unique<CANFrame[]>(kQueueFrames);
    capacity = kQueueFrames;
    head = 0;
    count = 0;
  }
  // Only the newest capacity frames of a longer input can survive: for n = 1500 the input pointer
  // skips 476 frames and n becomes 1024.
  if (n > capacity) {
    input += n - capacity;
    n = capacity;
  }
  int write = head + count;
  if (write >= capacity) {
    write -= capacity;
  }
  // Frames beyond the free space overwrite the oldest ones, so head moves on by that many; a full
  // queue of 1024 given 10 more advances head by 10.
  const int excess = count + n - capacity;
  if (excess > 0) {
    head = (head + excess) % capacity;
  }
  count = std::min(count + n, capacity);
  // The write may run past the ring's end: the first piece fills up to the end and the rest
  // continues from index 0.
  const int firstPiece = std::min(n, capacity - write);
  std::copy_n(input, firstPiece, frames.get() + write);
  std::copy_n(input + firstPiece, n - firstPiece, frames.get());
  guard.unlock();
  // The wake is marked only after the lock is released.
  if (sendWake) {
    sendWake->Mark();
  }
}

int _tagVComInfo::Pop(CANFrame* destination, int& n) {
  std::lock_guard guard(lock);
  // A negative n takes nothing, and an n above count takes only what is queued.
  const int taken = std::clamp(n, 0, count);
  const int firstPiece = std::min(taken, capacity - head);
  std::copy_n(frames.get() + head, firstPiece, destination);
  std::copy_n(frames.get(), taken - firstPiece, destination + firstPiece);
  if (taken > 0) {
    head = (head + taken) % capacity;
  }
  count -= taken;
  n = taken;
  return count;
}

void _tagVComInfo::ClearQueue() {
  std::lock_guard guard(lock);
  count = 0;
}

int _tagVComInfo::QueuedFrames() {
  std::lock_guard guard(lock);
  return count;
}

int _tagVComInfo::RoomFrames() {
  std::lock_guard guard(lock);
  return kQueueFrames - count;
}
