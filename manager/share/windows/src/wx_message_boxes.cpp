// Message boxes through wxMessageDialog.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "share/wx_message_boxes.h"

#include <wx/app.h>
#include <wx/msgdlg.h>  // before its generic form, which builds on it
#include <wx/generic/msgdlgg.h>
#include <wx/thread.h>

#include <win32/user.h>

#include <res/resource_ids.h>
#include <res/resource_manager.h>

#include <future>

namespace name_share {

long WxMessageStyle(UINT style) {
  long wx = 0;
  switch (style & 0x0F) {
    case MB_OKCANCEL: wx = wxOK | wxCANCEL; break;
    case MB_YESNOCANCEL: wx = wxYES_NO | wxCANCEL; break;
    case MB_YESNO: wx = wxYES_NO; break;
    default: wx = wxOK; break;
  }
  switch (style & 0xF0) {
    case MB_ICONERROR: wx |= wxICON_ERROR; break;
    case MB_ICONQUESTION: wx |= wxICON_QUESTION; break;
    case MB_ICONWARNING: wx |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: wx |= wxICON_INFORMATION; break;
    default: wx |= wxICON_NONE; break;
  }
  return wx;
}

INT MessageResult(int wxAnswer) {
  switch (wxAnswer) {
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

namespace {

wxString Text(UINT id) { return wxString::FromUTF8(name_res::XTPResourceManager().LoadString(id)); }

}  // namespace

// The toolkit's own box (with its icon) and buttons of the language in use;
// the caption as given (the kinds' English words in every language).
INT CWxMessageBoxes::ShowMessageBox(wxWindow* owner, const std::string& text,
                                    const std::string& caption, UINT style) {
  const auto show = [=] {
    wxGenericMessageDialog box(owner, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                               WxMessageStyle(style));
    using name_res::IDS_BUTTON_CANCEL;
    box.SetYesNoCancelLabels(Text(name_res::IDS_BUTTON_YES), Text(name_res::IDS_BUTTON_NO),
                             Text(IDS_BUTTON_CANCEL));
    box.SetOKCancelLabels(Text(name_res::IDS_BUTTON_OK), Text(IDS_BUTTON_CANCEL));
    return MessageResult(box.ShowModal());
  };
  if (wxIsMainThread()) return show();
  std::promise<INT> answer;
  wxTheApp->CallAfter([&] { answer.set_value(show()); });
  return answer.get_future().get();
}

}  // namespace name_share
