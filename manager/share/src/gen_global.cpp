// CGenGlobal: message boxes, texts by id and the shell helper.
#include "share/gen_global.h"

#include <win32/shell.h>

#include "share/program_folder.h"

namespace name_share {

// Maps a message kind (0 information, 1 warning, 2 error) to its caption and, when the caller
// passes style 0, to that kind's icon style. Any nonzero style is used exactly as given, so it
// must carry its own icon. Kinds outside 0..2 return false and leave both outputs untouched.
bool MsgBoxLook(INT kind, UINT style, std::string& caption, UINT& effectiveStyle) {
  static constexpr struct {
    const char* caption;
    UINT style;
  } kKinds[] = {
      {"Information", MB_ICONINFORMATION},
      {"Warning", MB_ICONQUESTION},
      {"Error", MB_ICONERROR},
  };
  if (kind < 0 || kind >= static_cast<INT>(std::size(kKinds))) {
    return false;
  }
  caption = kKinds[kind].caption;
  effectiveStyle = style != 0 ? style : kKinds[kind].style;
  return true;
}

INT CGenGlobal::MsgBox(wxWindow* owner, const std::string& text, INT kind, UINT style) {
  std::string caption;
  UINT effective = 0;
  // An unknown kind shows no box and returns 0.
  if (!MsgBoxLook(kind, style, caption, effective)) {
    return 0;
  }
  return m_boxes.ShowMessageBox(owner, text, caption, effective);
}

INT CGenGlobal::MsgBoxId(wxWindow* owner, UINT id, INT kind, UINT style) {
  return MsgBox(owner, LoadString(id), kind, style);
}

void CGenGlobal::AddInfoLineId(UINT id, BOOL focus, BOOL time, INT reserved) {
  AddInfoLine(LoadString(id), focus, time, reserved);
}

void CGenGlobal::OpenProgramFile(const std::string& file) {
  const std::string folder = GetProgramFolder();
  // The file is opened relative to the program folder, which is also the working directory.
  ShellExecuteA(nullptr, "open", (folder + file).c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
}

}  // namespace name_share
