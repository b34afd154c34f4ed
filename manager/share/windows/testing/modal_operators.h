// Operators of modal dialogs for window tests, used with wxTEST_DIALOG: one
// that plays the operator of any of our dialogs, one that answers a message
// box, one that picks a file in the toolkit's file dialog.
#pragma once

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>  // before its generic form, which builds on it
#include <wx/generic/msgdlgg.h>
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

// Answers a message box with button `answer` (wxID_YES, wxID_NO,
// wxID_CANCEL, wxID_OK), after `check` has looked at it.
class AnswerBox : public wxExpectModalBase<wxGenericMessageDialog, AnswerBox> {
 public:
  explicit AnswerBox(int answer, std::function<void(wxGenericMessageDialog&)> check = {})
      : m_answer(answer), m_check(std::move(check)) {}

 protected:
  int OnInvoked(wxGenericMessageDialog* box) const override {
    if (m_check) m_check(*box);
    return m_answer;
  }

 private:
  int m_answer;
  std::function<void(wxGenericMessageDialog&)> m_check;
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
