// CGenGlobal: the manager's global services that have no window of their
// own: message boxes by kind, texts by id, lines of the information output,
// the progress dialog and the shell helpers. The window layer derives the
// program's global object from it and supplies the window services.
#pragma once

#include <win32/types.h>
#include <win32/user.h>

#include <string>

#include "share/window_layer.h"

namespace name_share {

// Kinds of message box; each has its caption (the same English word in
// every language) and its default icon.
enum MsgBoxKind : INT {
  kMsgInformation = 0,  // "Information", MB_ICONINFORMATION
  kMsgWarning = 1,      // "Warning", MB_ICONQUESTION
  kMsgError = 2,        // "Error", MB_ICONERROR
};

// Caption and style of a message box of `kind` asked with `style`: a style
// other than 0 replaces the kind's default completely. False for any other
// kind (nothing is shown).
bool MsgBoxLook(INT kind, UINT style, std::string& caption, UINT& effectiveStyle);

class CGenGlobal {
 public:
  CGenGlobal(IStringTable& strings, IMessageBoxes& boxes, IProgressRunner& progress)
      : m_strings(strings), m_boxes(boxes), m_progress(progress) {}
  virtual ~CGenGlobal() = default;
  CGenGlobal(const CGenGlobal&) = delete;
  CGenGlobal& operator=(const CGenGlobal&) = delete;

  // Appends a line to the information output (focus: select and show it;
  // time: prefix the time of day). Supplied by the program's global object.
  virtual void AddInfoLine(const std::string& text, BOOL focus, BOOL time, INT reserved) = 0;
  // AddInfoLine with the text of string `id`.
  virtual void AddInfoLineId(UINT id, BOOL focus, BOOL time, INT reserved);
  // Shows the message box of `kind` (see MsgBoxLook) and returns its
  // result; 0 without showing anything for an unknown kind.
  virtual INT MsgBox(wxWindow* owner, const std::string& text, INT kind, UINT style = 0);
  // Shell-opens program folder + `file` (working folder: the program
  // folder); the result is ignored.
  virtual void OpenProgramFile(const std::string& file);

  // MsgBox with the text of string `id`.
  INT MsgBoxId(wxWindow* owner, UINT id, INT kind, UINT style = 0);

  std::string LoadString(UINT id) const { return m_strings.LoadString(id); }
  IStringTable& Strings() { return m_strings; }
  IMessageBoxes& Boxes() { return m_boxes; }
  IProgressRunner& Progress() { return m_progress; }

  // The main window (null until the window layer sets it).
  wxWindow* GetMainWnd() const { return m_mainWnd; }
  void SetMainWnd(wxWindow* window) { m_mainWnd = window; }

 private:
  IStringTable& m_strings;
  IMessageBoxes& m_boxes;
  IProgressRunner& m_progress;
  wxWindow* m_mainWnd = nullptr;
};

}  // namespace name_share
