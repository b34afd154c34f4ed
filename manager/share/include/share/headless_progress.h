// A progress runner without a window: runs the worker on its own thread,
// records every progress value it posts and returns when the worker has
// ended. Used by the tests and by the manager's headless mode.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "share/progress.h"

namespace name_share {

class CHeadlessProgressRunner : public IProgressRunner, private IProgressWindow {
 public:
  // RunModal: starts the job, waits for its kWorkerDone post, then closes as
  // the dialog does (cancel, wait at most 5000 ms, detach). Without a job it
  // returns at once, as a timer-only dialog ends at 100.
  void RunModal(const ProgressSettings& settings,
                const std::shared_ptr<CProgressJob>& job) override;

  // From now on, a posted value for which `when` is true presses Cancel.
  void CancelWhen(std::function<bool(WPARAM)> when);

  std::vector<WPARAM> Posts() const;                // every value posted, in order
  std::vector<ProgressSettings> Dialogs() const;    // every dialog run, in order

 private:
  void PostProgress(WPARAM percent) override;

  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::vector<WPARAM> m_posts;
  std::vector<ProgressSettings> m_dialogs;
  std::function<bool(WPARAM)> m_cancelWhen;
  std::shared_ptr<CProgressJob> m_job;  // the job being run
  bool m_done = false;
};

}  // namespace name_share
