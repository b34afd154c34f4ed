// CBaseDlg: template loading, modal and modeless runs, control helpers.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "share/base_dlg.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <res/resource_manager.h>
#include <res/wx_ids.h>

#include <cstdio>
#include <cstdlib>

namespace name_share {

// Controls are not created here; BuildFromTemplate creates them on the first DoModal or
// CreateModeless. The init handler is bound now so that it is in place for the first show.
CBaseDlg::CBaseDlg(UINT templateId, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      m_templateId(templateId) {
  Bind(wxEVT_INIT_DIALOG, &CBaseDlg::OnInitDialog, this);
}

// m_built limits building to once per object, so a dialog shown again keeps its controls. A
// template the resource manager cannot load leaves the dialog unbuilt and returns false, so a
// later call tries again.
bool CBaseDlg::BuildFromTemplate() {
  if (m_built) return true;
  const auto* tmpl = name_res::XTPResourceManager().LoadDialogTemplate(m_templateId);
  if (tmpl == nullptr) return false;
  BuildDialogControls(*this, *tmpl);
  CentreOnParent();
  m_built = true;
  return true;
}

// -1 when the template cannot be loaded; otherwise the toolkit's end code is mapped back through
// SysId before it is returned.
INT CBaseDlg::DoModal() {
  if (!BuildFromTemplate()) return -1;
  return static_cast<INT>(name_res::SysId(ShowModal()));
}

BOOL CBaseDlg::CreateModeless() {
  if (!BuildFromTemplate()) return 0;
  Show();  // showing a dialog initialises it
  return 1;
}

// The toolkit initialises a dialog each time it is shown; the init hook
// runs on the first, as a dialog is initialised once when it is created.
void CBaseDlg::OnInitDialog(wxInitDialogEvent& event) {
  // Skip lets the toolkit's default handling of the init event run as well. The flag then limits
  // the hook to the first show.
  event.Skip();
  if (m_initialised) return;
  m_initialised = true;
  OnInitHook();
}

wxWindow* CBaseDlg::Item(UINT id) const { return FindWindow(name_res::WxId(id)); }

std::string CBaseDlg::GetItemText(UINT id) const {
  wxWindow* item = Item(id);
  if (item == nullptr) return {};
  if (auto* text = dynamic_cast<wxTextCtrl*>(item)) return text->GetValue().utf8_string();
  return item->GetLabel().utf8_string();
}

void CBaseDlg::SetItemText(UINT id, const std::string& text) {
  wxWindow* item = Item(id);
  if (item == nullptr) return;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item)) {
    edit->ChangeValue(wxString::FromUTF8(text));
  } else {
    item->SetLabel(wxString::FromUTF8(text));
  }
}

// Decimal goes through atoi, so "12abc" gives 12 and text without digits gives 0. Hex reads with
// %x, so "1F" gives 31 and unreadable text gives 0. A hex value above INT_MAX comes back negative
// through the cast.
INT CBaseDlg::GetItemInt(UINT id, BOOL hex) const {
  const std::string text = GetItemText(id);
  if (!hex) return std::atoi(text.c_str());
  unsigned value = 0;
  return std::sscanf(text.c_str(), "%x", &value) == 1 ? static_cast<INT>(value) : 0;
}

// The width pads with zeros: 10 in hex with width 4 gives "000A", and 7 in decimal with width 3
// gives "007". 32 characters hold any INT.
void CBaseDlg::SetItemInt(UINT id, INT value, BOOL hex, INT width) {
  char text[32];
  if (hex) {
    std::snprintf(text, sizeof text, "%0*X", width, static_cast<unsigned>(value));
  } else {
    std::snprintf(text, sizeof text, "%0*d", width, value);
  }
  SetItemText(id, text);
}

void CBaseDlg::EnableItem(UINT id, BOOL enable) {
  if (wxWindow* item = Item(id)) item->Enable(enable != 0);
}

// A missing control, or one that is not a check box, reads as unchecked (0).
INT CBaseDlg::GetCheck(UINT id) const {
  auto* box = dynamic_cast<wxCheckBox*>(Item(id));
  return box != nullptr && box->GetValue() ? 1 : 0;
}

void CBaseDlg::SetCheck(UINT id, INT check) {
  if (auto* box = dynamic_cast<wxCheckBox*>(Item(id))) box->SetValue(check != 0);
}

}  // namespace name_share
