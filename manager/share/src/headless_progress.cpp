// CHeadlessProgressRunner.
#include "share/headless_progress.h"

namespace name_share {

// The state is reset under the mutex before the job starts, so a done flag left by an earlier run
// cannot end this wait. The runner then blocks until the worker posts kWorkerDone.
void CHeadlessProgressRunner::RunModal(const ProgressSettings& settings,
                                       const std::shared_ptr<CProgressJob>& job) {
  {
    std::lock_guard lock(m_mutex);
    m_dialogs.push_back(settings);
    m_job = job;
    m_done = false;
  }
  // A null job is recorded in Dialogs but never started, so the call returns at once.
  if (!job) {
    return;
  }
  job->Start(this);
  {
    std::unique_lock lock(m_mutex);
    m_posted.wait(lock, [this] { return m_done; });
    m_job.reset();
  }
  job->Cancel();
  job->WaitDone(5000);
  job->DetachWindow();
}

void CHeadlessProgressRunner::CancelWhen(std::function<bool(WPARAM)> when) {
  std::lock_guard lock(m_mutex);
  m_cancelWhen = std::move(when);
}

void CHeadlessProgressRunner::PostProgress(WPARAM percent) {
  std::lock_guard lock(m_mutex);
  m_posts.push_back(percent);
  if (percent == kWorkerDone) {
    m_done = true;
    m_posted.notify_all();
  } else if (m_cancelWhen && m_cancelWhen(percent) && m_job) {
    m_job->Cancel();
  }
}

std::vector<WPARAM> CHeadlessProgressRunner::Posts() const {
  std::lock_guard lock(m_mutex);
  return m_posts;
}

std::vector<ProgressSettings> CHeadlessProgressRunner::Dialogs() const {
  std::lock_guard lock(m_mutex);
  return m_dialogs;
}

}  // namespace name_share
