// What the windowless part of the manager asks of the window layer: texts by
// resource id, message boxes and the modal progress dialog. The window layer
// implements these with the language resources and real windows; tests and
// the headless mode implement them with scripted answers.
#pragma once

#include <win32/types.h>

#include <memory>
#include <string>

class wxWindow;  // the window layer's window type; the core only passes it on

namespace name_share {

class CProgressJob;

// Texts by numeric resource id: the current language file's text, else the
// built-in string table's; empty when neither has the id. Called on the
// user-interface thread.
class IStringTable {
 public:
  virtual ~IStringTable() = default;
  virtual std::string LoadString(UINT id) const = 0;
};

// Message boxes. Called on the user-interface thread (also from a worker
// thread of the progress dialog, which the implementation must hand to the
// user-interface thread and wait for).
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // Shows a modal message box owned by `owner` (null: the main window or
  // none) with `text`, `caption` and the MB_* `style` (buttons and icon),
  // and returns the button pressed (IDOK, IDYES, IDNO, IDCANCEL...).
  virtual INT ShowMessageBox(wxWindow* owner, const std::string& text,
                             const std::string& caption, UINT style) = 0;
};

// How a progress dialog looks and moves.
struct ProgressSettings {
  std::string caption;
  bool noTimer = false;        // no timer: the bar moves only by the worker's posts
  bool cancelEnabled = true;   // the Cancel button (id 2) is enabled
  DWORD stepMs = 1000;         // timer 5's interval: the bar advances by 1 each time, up to 99
};

// The modal progress dialog (template 129: Cancel button 2, progress bar
// 1000, range 0..100, position 0). Called on the user-interface thread.
class IProgressRunner {
 public:
  virtual ~IProgressRunner() = default;
  // Shows the dialog and returns when it has closed. With a job: in its
  // initialisation the dialog calls job->Start(window) with its progress
  // window; every progress message posted to that window sets the bar, and
  // 101 closes the dialog. Cancel (button or Esc) calls job->Cancel() and
  // nothing else; Enter does nothing. Closing the dialog calls
  // job->Cancel(), job->WaitDone(5000) and job->DetachWindow() before the
  // window goes. Without a job (null) the timer alone moves the bar and
  // the dialog closes when it reaches 100.
  virtual void RunModal(const ProgressSettings& settings,
                        const std::shared_ptr<CProgressJob>& job) = 0;
};

}  // namespace name_share
