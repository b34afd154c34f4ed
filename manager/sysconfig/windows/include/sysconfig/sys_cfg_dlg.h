// CSysCfgDlg: the system settings dialog (template 142) on a copy of the
// four start-up settings, and the settings object's edit operation.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <share/base_dlg.h>
#include <sysconfig/sys_cfg.h>

#include <string>

namespace name_sysconfig {

// The dialog's copy of the settings.
struct SysCfgCopy {
  BYTE AutoOpen = 0;  // start with the user's session
  BYTE AutoRun = 0;   // start the service once the default configuration is open
  BYTE AutoMin = 0;   // hide the window at start
  std::string DefaultFile;
};

class CSysCfgDlg : public name_share::CBaseDlg {
 public:
  CSysCfgDlg(const SysCfgCopy& settings, wxWindow* parent);

  // The copy, read by the caller after OK.
  const SysCfgCopy& Settings() const { return m_settings; }
  // OK: the boxes and the path (as typed) into the copy.
  void ApplyFields();
  // "...": the open-file dialog; a chosen file's full path goes into the edit.
  void OnBrowse();

 private:
  BOOL OnInitHook() override;
  void OnButton(wxCommandEvent& event);

  SysCfgCopy m_settings;
};

// Runs the dialog on `cfg`'s settings; on OK copies the three flags and the
// path back into `cfg` (written to disk only when the program ends).
// Returns IDOK or IDCANCEL.
INT EditSysCfg(CSysCfg& cfg, wxWindow* parent);

}  // namespace name_sysconfig
