// Event objects and the waits on them.
#include <chrono>
#include <memory>

#include "win32/sync.h"
#include "win32/waitable.h"

namespace win32 {

// Notification happens after the lock is released. A manual-reset event wakes every waiter, since
// it stays set. An auto-reset event wakes one, since the first waiter clears it.
void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  if (manual_reset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

// No notification is needed, because nothing waits for the cleared state.
void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

// A timeout of 0 just polls. On timeout, wait_for's predicate result is false, which
// WaitForSingleObject turns into WAIT_TIMEOUT.
bool Event::Wait(DWORD milliseconds) {
  std::unique_lock lock(mutex_);
  const auto is_set = [this] { return set_; };
  if (milliseconds == INFINITE) {
    changed_.wait(lock, is_set);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), is_set)) {
    return false;
  }
  // An auto-reset event consumes the signal under the same lock, so each Set releases one waiter.
  if (!manual_reset_) {
    set_ = false;
  }
  return true;
}

}  // namespace win32

// The name is ignored, so every call makes a new event with its own handle.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR) {
  auto event = std::make_shared<win32::Event>(manual_reset != FALSE, initial_state != FALSE);
  SetLastError(ERROR_SUCCESS);
  return win32::HandleTable::Instance().Insert(std::move(event));
}

BOOL SetEvent(HANDLE handle) {
  auto event = win32::HandleTable::Instance().LookupAs<win32::Event>(handle);
  if (!event) {
    return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = win32::HandleTable::Instance().LookupAs<win32::Event>(handle);
  if (!event) {
    return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  event->Reset();
  return TRUE;
}

// Works on any handle whose object is a Waitable, through its own Wait.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = win32::HandleTable::Instance().LookupAs<win32::Waitable>(handle);
  if (!object) {
    return win32::Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  }
  return object->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
