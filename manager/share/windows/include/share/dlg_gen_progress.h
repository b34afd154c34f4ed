// CDlgGenProgress: the modal progress dialog (template 129) that runs a
// worker on its own thread, and the progress runner that shows it.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/timer.h>

#include <memory>

#include "share/base_dlg.h"
#include "share/progress.h"

class wxGauge;

namespace name_share {

class CDlgGenProgress : public CBaseDlg, private IProgressWindow {
 public:
  static constexpr int kStepTimerId = 5;

  CDlgGenProgress(const ProgressSettings& settings, std::shared_ptr<CProgressJob> job);
  ~CDlgGenProgress() override;

  // One tick of timer 5 (the test advances it by calling this).
  void OnStepTimer();
  // The bar's position.
  int Position() const;
  // Cancel (button or Esc): sets the worker's cancel flag and nothing else.
  void OnCancelPressed();

 private:
  BOOL OnInitHook() override;
  // Called from the worker thread; queues the value for the UI thread.
  void PostProgress(WPARAM percent) override;
  void OnProgress(WPARAM percent);
  void CloseProgress();

  ProgressSettings m_settings;
  std::shared_ptr<CProgressJob> m_job;
  wxTimer m_timer;
  wxGauge* m_bar = nullptr;
  bool m_closing = false;
};

// The window layer's progress runner: runs CDlgGenProgress modally.
class CDialogProgressRunner : public IProgressRunner {
 public:
  void RunModal(const ProgressSettings& settings,
                const std::shared_ptr<CProgressJob>& job) override;
};

}  // namespace name_share
