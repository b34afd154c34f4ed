// RunProgress: a long operation run by a worker routine on its own thread
// while the modal progress dialog shows its progress.
#pragma once

#include <win32/types.h>
#include <win32/user.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "share/window_layer.h"

namespace name_share {

// The progress message: wParam = percentage 0..100, or kWorkerDone.
inline constexpr UINT WM_GENPROGRESS = WM_USER + 178;  // 1202
inline constexpr WPARAM kWorkerDone = 101;             // posted by the job, never by a worker

// The record a worker receives.
struct WorkerContext {
  std::atomic<BYTE> cancel{0};  // set to 1 by the dialog; the worker should return soon after
  DWORD param = 0;              // chosen by the caller
};

// Where a worker posts its progress (the dialog's window).
class IProgressWindow {
 public:
  virtual ~IProgressWindow() = default;
  // Posts WM_GENPROGRESS with `percent`. Called from the worker thread;
  // never blocks on the user-interface thread.
  virtual void PostProgress(WPARAM percent) = 0;
};

// Called on the worker thread; returns the worker's result. It may post
// progress as often as it likes and must not post kWorkerDone.
using WorkerRoutine = std::function<DWORD(IProgressWindow& window, WorkerContext& context)>;

// One run of a worker. The context and the result live here, shared by the
// caller, the dialog and the worker thread, so they stay alive until the
// worker has ended whatever the dialog does (a dialog that gave up waiting
// no longer leaves the worker writing into a dead stack frame).
class CProgressJob : public std::enable_shared_from_this<CProgressJob> {
 public:
  CProgressJob(WorkerRoutine routine, DWORD param);

  // Starts the worker on a new thread; its posts (and the final
  // kWorkerDone, after the result is stored) go to `window` until
  // DetachWindow. Called once.
  void Start(IProgressWindow* window);
  // Sets the context's cancel flag.
  void Cancel();
  // Waits at most `ms` (INFINITE: no limit) for the worker's end; true when
  // it has ended (or was never started).
  bool WaitDone(DWORD ms);
  // Posts from now on go nowhere; the dialog calls it before its window goes.
  void DetachWindow();

  // The worker's result once it has ended.
  std::optional<DWORD> Result() const;
  WorkerContext& Context() { return m_context; }

 private:
  void RunWorker();
  void Post(WPARAM percent);

  class Poster;

  WorkerRoutine m_routine;
  WorkerContext m_context;
  mutable std::mutex m_mutex;
  std::condition_variable m_doneChanged;
  IProgressWindow* m_window = nullptr;  // guarded by m_mutex
  bool m_started = false;               // guarded by m_mutex
  std::optional<DWORD> m_result;        // guarded by m_mutex
};

// Runs `routine` with `param` under the progress dialog and returns its
// result. When the dialog closed before the worker ended (it gives up
// waiting after 5000 ms), the cancel flag is set and the result is still
// the worker's: RunProgress waits for it.
DWORD RunProgress(IProgressRunner& runner, const std::string& caption, bool noTimer,
                  bool cancelEnabled, DWORD stepMs, WorkerRoutine routine, DWORD param);

}  // namespace name_share
