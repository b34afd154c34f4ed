// Operators of modal dialogs for window tests, used with wxTEST_DIALOG: one
// that plays the operator of any of our dialogs, one that picks a file in
// the toolkit's file dialog.
#pragma once

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/testing.h>

#include <functional>
#include <string>
#include <utility>

namespace window_testing {

// Initialises the modal dialog of type T as its modal loop would, runs
// `act` on it in place of the operator and answers `result`.
template <class T>
class DialogOperator : public wxExpectModalBase<T, DialogOperator<T>> {
 public:
  DialogOperator(std::function<void(T&)> act, int result)
      : m_act(std::move(act)), m_result(result) {}

 protected:
  int OnInvoked(T* dialog) const override {
    dialog->InitDialog();
    m_act(*dialog);
    return m_result;
  }

 private:
  std::function<void(T&)> m_act;
  int m_result;
};

// Chooses `path` in the file dialog; the toolkit's chooser takes it once it
// has read the folder, which it does from the event loop.
class ChooseFile : public wxExpectModalBase<wxFileDialog, ChooseFile> {
 public:
  explicit ChooseFile(std::string path) : m_path(std::move(path)) {}

 protected:
  int OnInvoked(wxFileDialog* dialog) const override {
    dialog->SetPath(wxString::FromUTF8(m_path));
    for (int i = 0; i < 100000 && dialog->GetPath().utf8_string() != m_path; ++i) {
      wxTheApp->Yield(true);
    }
    return wxID_OK;
  }

 private:
  std::string m_path;
};

}  // namespace window_testing
