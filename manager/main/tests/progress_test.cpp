// RunProgress with the real progress dialog: a worker that returns at once,
// and Cancel pressed while a worker runs.
#include "app_fixture.h"

#include <wx/button.h>

#include <share/dlg_gen_progress.h>
#include <share/progress.h>

// RunProgress runs a worker while CDialogProgressRunner shows a modal CDlgGenProgress, and returns
// the worker's result. The worker reports through IProgressWindow and reads the cancel flag from
// WorkerContext. Checks that must act while the dialog is modal are queued with CallAfter, so they
// run inside its event loop.
wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using name_share::CDialogProgressRunner;
using name_share::CDlgGenProgress;
using name_share::IProgressWindow;
using name_share::WorkerContext;

// Returning param + 1 proves the argument reaches the worker and the result comes back: 41 in, 42
// out.
DWORD ReturnAtOnce(IProgressWindow&, WorkerContext& context) { return context.param + 1; }

// Posts 40, then waits for the cancel flag; returns how many posts it made.
DWORD WaitForCancel(IProgressWindow& window, WorkerContext& context) {
  window.PostProgress(40);
  while (context.cancel.load() == 0) std::this_thread::yield();
  // RunProgress returning 77 shows the worker ran to its own end after Cancel.
  return 77;
}

// Returns the progress dialog only while it runs modally, and null otherwise.
CDlgGenProgress* OpenProgressDialog() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* dialog = dynamic_cast<CDlgGenProgress*>(window); dialog && dialog->IsModal()) {
      return dialog;
    }
  }
  return nullptr;
}

using Progress = ManagerApp;

TEST_F(Progress, WorkerReturningAtOnceClosesTheDialogWithItsResult) {
  Start();
  CDialogProgressRunner runner;
  EXPECT_EQ(name_share::RunProgress(runner, "quick", true, true, 0, ReturnAtOnce, 41), 42u);
}

TEST_F(Progress, CancelOnlySetsTheFlagAndTheDialogWaitsForTheWorker) {
  Start();
  CDialogProgressRunner runner;
  bool stillOpenAfterCancel = false;
  int barAfterPost = -1;
  std::function<void()> press = [&] {
    CDlgGenProgress* dialog = OpenProgressDialog();
    // The dialog may not be open yet, or may not have shown the posted 40, so the check queues
    // itself again until both hold.
    if (dialog == nullptr || dialog->Position() != 40) {
      wxTheApp->CallAfter(press);
      return;
    }
    barAfterPost = dialog->Position();
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    dialog->ProcessWindowEvent(click);
    // The dialog is still open right after Cancel: Cancel only sets the flag, and the dialog
    // closes when WaitForCancel returns.
    stillOpenAfterCancel = OpenProgressDialog() == dialog;
  };
  wxTheApp->CallAfter(press);
  EXPECT_EQ(name_share::RunProgress(runner, "cancel", true, true, 0, WaitForCancel, 0), 77u);
  EXPECT_EQ(barAfterPost, 40);
  EXPECT_TRUE(stillOpenAfterCancel);
}

TEST_F(Progress, StepTimerStopsAt99WithAWorkerAndClosesAt100Without) {
  Start();
  auto job = std::make_shared<name_share::CProgressJob>(WaitForCancel, 0);
  auto* withWorker = new CDlgGenProgress({"steps", false, false, 1000}, job);
  ASSERT_TRUE(withWorker->CreateModeless());
  // 150 steps take the bar to 100 without a worker, yet with a worker still running it holds at 99
  // and stays shown.
  for (int i = 0; i < 150; ++i) withWorker->OnStepTimer();
  EXPECT_EQ(withWorker->Position(), 99);
  EXPECT_TRUE(withWorker->IsShown());
  // WaitForCancel spins until the flag is set, so the job is cancelled and waited for before the
  // dialog holding it is destroyed.
  job->Cancel();
  job->WaitDone(INFINITE);
  withWorker->Destroy();

  auto* timerOnly = new CDlgGenProgress({"steps", false, false, 1000}, nullptr);
  ASSERT_TRUE(timerOnly->CreateModeless());
  for (int i = 0; i < 150; ++i) timerOnly->OnStepTimer();
  EXPECT_EQ(timerOnly->Position(), 100);
  EXPECT_FALSE(timerOnly->IsShown());
  timerOnly->Destroy();
}

}  // namespace
}  // namespace manager_test
