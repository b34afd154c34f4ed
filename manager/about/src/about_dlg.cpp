// CAboutDlg: the build stamp in control 1122 and the links 1022 and 1023.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "about/about_dlg.h"

#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>

#include <res/dialog_ids.h>
#include <res/resource_ids.h>
#include <res/wx_ids.h>

namespace name_main {

CAboutDlg::CAboutDlg(wxWindow* parent) : CBaseDlg(name_res::IDD_ABOUTBOX, parent) {}

// The template's static text becomes a link at the same place with the
// same text, in the link colours (normal, visited, hover).
void CAboutDlg::MakeLink(UINT id, const std::string& url) {
  wxWindow* text = Item(id);
  if (text == nullptr) return;
  auto* link = new wxGenericHyperlinkCtrl(this, wxID_ANY, text->GetLabel(), wxString::FromUTF8(url),
                                   text->GetPosition(), wxDefaultSize, wxHL_ALIGN_LEFT);
  link->SetNormalColour(wxColour(13, 101, 249));
  link->SetVisitedColour(wxColour(13, 101, 249));
  link->SetHoverColour(wxColour(0, 0, 255));
  text->Hide();
  link->SetId(name_res::WxId(id));
  text->SetId(wxWindow::NewControlId());
}

BOOL CAboutDlg::OnInitHook() {
  MakeLink(name_res::IDC_ABOUT_MAIL, std::string("mailto:") + kSupportMail);
  MakeLink(name_res::IDC_ABOUT_WEB, kWebSite);
  SetItemText(name_res::IDC_ABOUT_BUILD, BuildStamp(__DATE__, __TIME__));
  return 1;
}

}  // namespace name_main
