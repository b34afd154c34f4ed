// Internal to the platform layer: objects that WaitForSingleObject can wait
// on, and the event object (reused by device I/O for overlapped requests).
#pragma once

#include <condition_variable>
#include <mutex>

#include "win32/handle_table.h"

namespace win32 {

class Waitable : public KernelObject {
 public:
  // Blocks the calling thread until the object is signaled or `milliseconds`
  // have passed (INFINITE: no limit). True when signaled; an auto-reset
  // object is consumed by the waiter it releases.
  virtual bool Wait(DWORD milliseconds) = 0;
};

// A manual-reset event stays signaled until Reset; an auto-reset event
// releases one waiter and resets itself. Thread-safe.
class Event : public Waitable {
 public:
  Event(bool manual_reset, bool initially_set)
      : manual_reset_(manual_reset), set_(initially_set) {}

  void Set();
  void Reset();
  bool IsSet() const;
  bool Wait(DWORD milliseconds) override;

 private:
  const bool manual_reset_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
};

}  // namespace win32
