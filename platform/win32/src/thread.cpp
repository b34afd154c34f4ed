// Threads started through CreateThread, and their waitable handles.
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

#include "win32/sync.h"
#include "win32/waitable.h"

namespace win32 {

namespace {

// Signaled when the thread's routine has returned; holds its result.
class ThreadObject : public Waitable {
 public:
  // Blocks until Finish sets the event or the timeout passes, and returns the event's own Wait
  // result.
  bool Wait(DWORD milliseconds) override { return finished_.Wait(milliseconds); }

  // The code is stored before the event is set, so a reader that sees the event set also sees this
  // code through the acquire load.
  void Finish(DWORD exit_code) {
    exit_code_.store(exit_code, std::memory_order_release);
    finished_.Set();
  }

  // Reports STILL_ACTIVE until the routine has returned, whatever value is stored.
  DWORD ExitCode() const {
    return finished_.IsSet() ? exit_code_.load(std::memory_order_acquire) : STILL_ACTIVE;
  }

 private:
  Event finished_{true, false};
  std::atomic<DWORD> exit_code_{STILL_ACTIVE};
};

}  // namespace

}  // namespace win32

// The security attributes and stack size are ignored. Of the flags, only CREATE_SUSPENDED is
// checked, and it is refused.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD flags, LPDWORD thread_id) {
  if (routine == nullptr) {
    return win32::Fail(ERROR_INVALID_PARAMETER, HANDLE{});
  }
  if ((flags & CREATE_SUSPENDED) != 0) {
    return win32::Fail(ERROR_NOT_SUPPORTED, HANDLE{});
  }
  // The handle table and the thread share this object, so whichever lets go last frees it.
  auto object = std::make_shared<win32::ThreadObject>();
  // The promise carries the new thread's id back. The id.get() below blocks until the thread sets
  // it, which also keeps `started` alive for the lambda that captured it by reference.
  std::promise<DWORD> started;
  auto id = started.get_future();
  try {
    // The thread keeps its object alive, so its handle may be closed early.
    std::thread([object, routine, parameter, &started] {
      started.set_value(GetCurrentThreadId());
      object->Finish(routine(parameter));
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws system_error when it cannot start a thread; that case is reported as
    // ERROR_NOT_ENOUGH_MEMORY with a null handle.
    return win32::Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE{});
  }
  const DWORD new_id = id.get();
  if (thread_id != nullptr) {
    *thread_id = new_id;
  }
  SetLastError(ERROR_SUCCESS);
  return win32::HandleTable::Instance().Insert(std::move(object));
}

// Fails with ERROR_INVALID_HANDLE when the handle is unknown or names another kind of object, and
// with ERROR_INVALID_PARAMETER when exit_code is null.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  auto object = win32::HandleTable::Instance().LookupAs<win32::ThreadObject>(thread);
  if (!object || exit_code == nullptr) {
    return win32::Fail(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE, FALSE);
  }
  *exit_code = object->ExitCode();
  return TRUE;
}

// The kernel thread id from gettid, cut to DWORD. This is the same value a new thread reports
// through the promise.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
