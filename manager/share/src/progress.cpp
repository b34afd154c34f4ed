// CProgressJob and RunProgress.
#include "share/progress.h"

#include <win32/sync.h>

#include <chrono>
#include <thread>

namespace name_share {

// The window the worker sees: forwards to the job, which drops posts once
// the dialog has detached.
class CProgressJob::Poster : public IProgressWindow {
 public:
  explicit Poster(CProgressJob& job) : m_job(job) {}
  void PostProgress(WPARAM percent) override { m_job.Post(percent); }

 private:
  CProgressJob& m_job;
};

CProgressJob::CProgressJob(WorkerRoutine routine, DWORD param) : m_routine(std::move(routine)) {
  m_context.param = param;
}

// The worker starts at most once; a second call returns without replacing the window. The window
// is set before the thread exists, so the worker's first post can reach it.
void CProgressJob::Start(IProgressWindow* window) {
  {
    std::lock_guard lock(m_mutex);
    if (m_started) {
      return;
    }
    m_started = true;
    m_window = window;
  }
  // The thread holds the job, so context and result outlive every waiter.
  std::thread([self = shared_from_this()] { self->RunWorker(); }).detach();
}

// A missing routine yields 0. The result is stored and WaitDone is woken before kWorkerDone is
// posted, so a runner woken by that post already finds the result set.
void CProgressJob::RunWorker() {
  Poster poster(*this);
  const DWORD result = m_routine ? m_routine(poster, m_context) : 0;
  {
    std::lock_guard lock(m_mutex);
    m_result = result;
  }
  m_doneChanged.notify_all();
  Post(kWorkerDone);
}

void CProgressJob::Post(WPARAM percent) {
  std::lock_guard lock(m_mutex);
  // Posts made after DetachWindow are dropped. Holding the lock keeps a post from reaching a
  // window while it is being detached.
  if (m_window != nullptr) {
    m_window->PostProgress(percent);
  }
}

// Only raises the flag in the context; the routine must poll it to stop.
void CProgressJob::Cancel() { m_context.cancel.store(1); }

bool CProgressJob::WaitDone(DWORD ms) {
  std::unique_lock lock(m_mutex);
  // A job that was never started counts as done, so waiting on it cannot hang.
  const auto done = [this] { return !m_started || m_result.has_value(); };
  if (ms == INFINITE) {
    m_doneChanged.wait(lock, done);
    return true;
  }
  // Returns false when the timeout passes before the result is set.
  return m_doneChanged.wait_for(lock, std::chrono::milliseconds(ms), done);
}

void CProgressJob::DetachWindow() {
  std::lock_guard lock(m_mutex);
  m_window = nullptr;
}

std::optional<DWORD> CProgressJob::Result() const {
  std::lock_guard lock(m_mutex);
  return m_result;
}

DWORD RunProgress(IProgressRunner& runner, const std::string& caption, bool noTimer,
                  bool cancelEnabled, DWORD stepMs, WorkerRoutine routine, DWORD param) {
  const auto job = std::make_shared<CProgressJob>(std::move(routine), param);
  runner.RunModal(ProgressSettings{caption, noTimer, cancelEnabled, stepMs}, job);
  // If the runner returned before the worker ended, the worker is told to stop and its result is
  // still awaited. A job the runner never started returns 0 at once.
  job->Cancel();
  job->WaitDone(INFINITE);
  return job->Result().value_or(0);
}

}  // namespace name_share
