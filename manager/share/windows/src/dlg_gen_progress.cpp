// CDlgGenProgress: bar moved by timer 5 and by the worker's progress posts;
// the worker's completion (101) closes it.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "share/dlg_gen_progress.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/gauge.h>

#include <res/resource_ids.h>
#include <res/wx_ids.h>

namespace name_share {

CDlgGenProgress::CDlgGenProgress(const ProgressSettings& settings,
                                 std::shared_ptr<CProgressJob> job)
    : CBaseDlg(name_res::IDD_PROGRESS, nullptr),
      m_settings(settings),
      m_job(std::move(job)),
      m_timer(this, kStepTimerId) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnStepTimer(); }, kStepTimerId);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelPressed(); }, wxID_CANCEL);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
      OnCancelPressed();
    } else if (event.GetKeyCode() != WXK_RETURN && event.GetKeyCode() != WXK_NUMPAD_ENTER) {
      event.Skip();
    }
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) {
      OnCancelPressed();
      event.Veto();
    }
  });
}

CDlgGenProgress::~CDlgGenProgress() {
  if (m_job) m_job->DetachWindow();
}

BOOL CDlgGenProgress::OnInitHook() {
  SetTitle(wxString::FromUTF8(m_settings.caption));
  m_bar = dynamic_cast<wxGauge*>(Item(name_res::IDC_PROGRESS));
  if (m_bar != nullptr) {
    m_bar->SetRange(100);
    m_bar->SetValue(0);
  }
  if (!m_settings.noTimer) m_timer.Start(static_cast<int>(m_settings.stepMs));
  EnableItem(name_res::IDC_CANCEL, m_settings.cancelEnabled);
  if (m_job) m_job->Start(this);
  return 1;
}

void CDlgGenProgress::PostProgress(WPARAM percent) {
  CallAfter([this, percent] { OnProgress(percent); });
}

void CDlgGenProgress::OnProgress(WPARAM percent) {
  if (m_bar != nullptr) m_bar->SetValue(static_cast<int>(std::min<WPARAM>(percent, 100)));
  if (percent == kWorkerDone) CloseProgress();
}

int CDlgGenProgress::Position() const { return m_bar != nullptr ? m_bar->GetValue() : 0; }

// With a worker the timer alone never passes 99: only the worker's end
// closes the dialog. Without one the bar goes on to 100 and the dialog
// closes there (stopping at 99 would leave it open for ever).
void CDlgGenProgress::OnStepTimer() {
  const int position = Position();
  const int limit = m_job ? 99 : 100;
  if (position < limit) {
    if (m_bar != nullptr) m_bar->SetValue(position + 1);
  } else if (!m_job) {
    CloseProgress();
  }
}

void CDlgGenProgress::OnCancelPressed() {
  if (m_job) m_job->Cancel();
}

void CDlgGenProgress::CloseProgress() {
  if (m_closing) return;
  m_closing = true;
  m_timer.Stop();
  if (m_job) {
    m_job->Cancel();
    m_job->WaitDone(5000);
    m_job->DetachWindow();
  }
  if (IsModal()) {
    EndModal(wxID_CANCEL);
  } else {
    Hide();
  }
}

void CDialogProgressRunner::RunModal(const ProgressSettings& settings,
                                     const std::shared_ptr<CProgressJob>& job) {
  CDlgGenProgress dialog(settings, job);
  dialog.DoModal();
}

}  // namespace name_share
