// CCfgDlg: the configuration dialog (template 137). It edits a working copy
// of a configuration's content and records what changed as three lists
// (added, modified, deleted indices) that CCfg::Edit applies to the bridge;
// the only system-side step it takes itself is creating port devices.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <config/cfg_data.h>
#include <config/cfg_dialog.h>
#include <config/cfg_format.h>  // the card types with fields of their own
#include <install/install_ports.h>
#include <share/base_dlg.h>
#include <sysconfig/dev_types.h>

#include <functional>
#include <vector>

class wxChoice;
class wxItemContainer;
class wxSpinCtrl;
class wxWindow;
class wxRect;

namespace name_share {
class CBaseListCtrl;
}

namespace name_config {

// The bit rates offered, in order, with their CANBaud codes.
struct BaudRate {
  const char* text;
  USHORT code;
};
inline constexpr BaudRate kBaudRates[] = {
    {"1000Kbps", 0x0014}, {"800Kbps", 0x0016}, {"500Kbps", 0x001C}, {"250Kbps", 0x011C},
    {"125Kbps", 0x031C},  {"100Kbps", 0x041C}, {"50Kbps", 0x091C},  {"20Kbps", 0x181C},
    {"10Kbps", 0x311C},   {"5Kbps", 0xBFFF}};

class CCfgDlg : public name_share::CBaseDlg {
 public:
  // `working` (edited), `unedited` (read only) and `preselected` (a record
  // of `unedited` or null) as CCfg::Edit gives them; `types` the card types
  // offered. Everything runs on the user-interface thread.
  CCfgDlg(name_install::CInstallEnv& env, CfgData& working, const CfgData& unedited,
          VComMapItem* preselected, std::vector<name_sysconfig::CDevType> types,
          wxWindow* parent = nullptr);

  // The operator's actions (bound to their controls; tests call them on a
  // dialog shown without a modal loop).
  void OnAdd();
  void OnBatchAdd();
  void OnDelete();
  void OnCreatePorts();
  void OnDevTypeChanged();
  void OnListClick();
  // Reads the CAN settings into the working copy; the dialog then ends with OK.
  void ApplySettings();

  // The change lists, valid after OK.
  const std::vector<VComMapItem*>& Added() const { return m_added; }
  const std::vector<VComMapItem*>& Modified() const { return m_modified; }
  const std::vector<std::size_t>& Deleted() const { return m_deleted; }
  CfgChanges Changes() const;

  wxChoice* Choice(UINT id) const;
  // The number of ports wanted, and the free ports (COM numbers as their
  // entries' client data).
  wxSpinCtrl* PortCount() const;
  wxItemContainer* FreePorts() const;
  name_share::CBaseListCtrl* MappedList() const;

 private:
  BOOL OnInitHook() override;
  void ReplaceLongLists();
  void ReplaceControl(UINT id, const std::function<wxWindow*(const wxRect&)>& make);
  void FillChoices();
  void FillFreePorts();
  void SetupList();
  void AddRow(const VComMapItem& record);
  void ShowMapping(const VComMapItem& record);
  void ShowNetworkFields();
  void FillChannels(BYTE count);
  // Adds the mapping of `port` from the fields; false (nothing made) when
  // no card type is selected.
  void MakeMapping(DWORD port);
  void DeleteRow(long row);
  void InsertFreePort(DWORD port);
  bool IsMapped(DWORD port) const;
  const name_sysconfig::CDevType* SelectedType() const;
  BYTE SelectedByte(UINT id) const;
  bool RefuseWithoutType();
  void OnButton(wxCommandEvent& event);

  name_install::CInstallEnv& m_env;
  CfgData& m_working;
  const CfgData& m_unedited;
  VComMapItem* m_preselected;
  std::vector<name_sysconfig::CDevType> m_types;
  std::vector<VComMapItem*> m_added;     // records of the working copy, new ports
  std::vector<VComMapItem*> m_modified;  // records of the working copy, ports the configuration maps
  std::vector<std::size_t> m_deleted;    // ascending indices into the unedited mapping list
};

// The configuration dialog as CCfg::Edit runs it: a CCfgDlg per run, shown
// modally, its lists handed back on OK.
class CCfgDialogRunner : public ICfgDialog {
 public:
  explicit CCfgDialogRunner(name_install::CInstallEnv& env) : m_env(env) {}
  bool RunModal(CfgData& working, const CfgData& unedited, VComMapItem* preselected,
                CfgChanges& changes) override;

 private:
  name_install::CInstallEnv& m_env;
};

}  // namespace name_config
