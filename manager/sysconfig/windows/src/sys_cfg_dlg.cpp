// CSysCfgDlg: the check boxes and the default path, the browse button, and
// the settings object's edit operation.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "sysconfig/sys_cfg_dlg.h"

#include <wx/filedlg.h>

#include <win32/user.h>

#include <res/dialog_ids.h>
#include <res/resource_ids.h>
#include <res/wx_ids.h>

namespace name_sysconfig {

using namespace name_res;

namespace {
// The file dialogs' filter for configurations.
constexpr const char* kCfgFilter = "Lorvik Files (*.lorvk)|*.lorvk";
}  // namespace

// The dialog edits only its own copy of the settings; every button click goes to OnButton, which
// passes on the ones it does not handle.
CSysCfgDlg::CSysCfgDlg(const SysCfgCopy& settings, wxWindow* parent)
    : CBaseDlg(IDD_SYSCFG, parent), m_settings(settings) {
  Bind(wxEVT_BUTTON, &CSysCfgDlg::OnButton, this);
}

BOOL CSysCfgDlg::OnInitHook() {
  // Only the value 1 checks a box, so a flag stored as 2 (kept as read from the file) shows
  // unchecked and is replaced by the box's state if OK is pressed.
  SetCheck(IDC_SYS_AUTO_OPEN, m_settings.AutoOpen == 1);
  SetCheck(IDC_SYS_AUTO_RUN, m_settings.AutoRun == 1);
  SetCheck(IDC_SYS_AUTO_MIN, m_settings.AutoMin == 1);
  SetItemText(IDC_SYS_DEFAULT_FILE, m_settings.DefaultFile);
  return 1;
}

void CSysCfgDlg::ApplyFields() {
  m_settings.AutoOpen = static_cast<BYTE>(GetCheck(IDC_SYS_AUTO_OPEN));
  m_settings.AutoRun = static_cast<BYTE>(GetCheck(IDC_SYS_AUTO_RUN));
  m_settings.AutoMin = static_cast<BYTE>(GetCheck(IDC_SYS_AUTO_MIN));
  m_settings.DefaultFile = GetItemText(IDC_SYS_DEFAULT_FILE);
}

void CSysCfgDlg::OnBrowse() {
  wxFileDialog dialog(this, wxEmptyString, wxEmptyString, wxEmptyString, kCfgFilter,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // The path is taken as UTF-8 so that non-ASCII names keep their characters; cancelling the file
  // dialog leaves the edit as it was.
  if (dialog.ShowModal() == wxID_OK) SetItemText(IDC_SYS_DEFAULT_FILE, dialog.GetPath().utf8_string());
}

void CSysCfgDlg::OnButton(wxCommandEvent& event) {
  switch (SysId(event.GetId())) {
    case IDC_SYS_BROWSE: OnBrowse(); break;
    case IDOK:
      // The fields go into the copy before Skip lets the default OK handling end the modal loop,
      // since the caller reads Settings() only after DoModal returns.
      ApplyFields();
      event.Skip();
      break;
    default: event.Skip(); break;
  }
}

INT EditSysCfg(CSysCfg& cfg, wxWindow* parent) {
  CSysCfgDlg dialog({cfg.AutoOpen, cfg.AutoRun, cfg.AutoMin, cfg.DefaultFile}, parent);
  const INT result = dialog.DoModal();
  // On Cancel, or any other result, cfg keeps its values; only OK copies the four fields back,
  // e.g. unchecking the auto-open box sets cfg.AutoOpen to 0.
  if (result != IDOK) return result;
  cfg.AutoOpen = dialog.Settings().AutoOpen;
  cfg.AutoRun = dialog.Settings().AutoRun;
  cfg.AutoMin = dialog.Settings().AutoMin;
  cfg.DefaultFile = dialog.Settings().DefaultFile;
  return result;
}

}  // namespace name_sysconfig
