// CCfg: building a configuration into the bridge, saving it, editing it.
#include "config/cfg.h"

#include <common/lvbridge_exports.h>

#include <algorithm>

namespace name_config {

// Both branches call QResetVComMap, so constructing a CCfg clears whatever mappings the bridge
// held before, and the bridge then holds only this configuration's mappings.
CCfg::CCfg(name_install::CInstallEnv& env, const std::string& path, BOOL newFile,
           std::unique_ptr<ICfgDialog> dialog)
    : CControlCfgFile(path), m_env(env), m_dialog(std::move(dialog)) {
  if (newFile) {
    InitNew();
  } else {
    LoadFromFile();
  }
}

void CCfg::InitNew() {
  m_data = CfgData();
  // The bridge is emptied to match the empty mapping list; an empty wanted list goes to
  // InstallPortsByNumber, and its result becomes the installed-port list.
  QResetVComMap();
  m_data.InstalledPorts = name_install::InstallPortsByNumber(m_env, {});
}

void CCfg::LoadFromFile() {
  // The reset comes before any read, so after QAddVComMap the bridge holds the file's mappings and
  // nothing else.
  QResetVComMap();
  m_data = CfgData();
  m_data.CANBaud = ReadCANBaud();
  m_data.CANSendCount = ReadCANSendCount();
  m_data.CANSendInterval = ReadCANSendInterval();
  m_data.VComSendCount = ReadVComSendCount();
  m_data.InstalledPorts = name_install::InstallPortsByNumber(m_env, ReadInstall());
  const std::vector<VComMapItem> items = ReadMappings();
  if (!items.empty()) {
    // All parsed mappings go to the bridge in one call. The list then refers to the records the
    // bridge keeps, not to the local copies in `items`, which end with this method.
    QAddVComMap(items.data(), static_cast<INT>(items.size()));
    TakeBridgeRecords();
  }
  // This runs even when the file had no mappings, because InstalledPorts was replaced above either
  // way.
  RebuildInstalledFlags();
}

void CCfg::TakeBridgeRecords() {
  VComMapItem** records = nullptr;
  INT count = 0;
  // QGetDev hands back an array of record pointers. The array itself is freed below, and its
  // records are kept as references (AddReference), not as owned copies.
  QGetDev(&records, &count);
  m_data.ClearMappings();
  // A null array gives an empty list whatever count says.
  for (INT i = 0; records != nullptr && i < count; ++i) {
    m_data.AddReference(records[i]);
  }
  delete[] records;
}

void CCfg::RebuildInstalledFlags() {
  // There is one byte per COM number. Ports at or past the array's size are skipped, so their
  // flags stay 0.
  m_installed.fill(0);
  for (const DWORD port : m_data.InstalledPorts) {
    if (port < m_installed.size()) {
      m_installed[port] = 1;
    }
  }
}

BOOL CCfg::Save() {
  // The individual write results are ignored; only EndWrites decides whether the save succeeded.
  BeginWrites();
  WriteCANBaud(m_data.CANBaud);
  WriteCANSendCount(m_data.CANSendCount);
  WriteCANSendInterval(m_data.CANSendInterval);
  WriteVComSendCount(m_data.VComSendCount);
  const auto& mappings = m_data.Mappings();
  // Keys Config0..Config<n-1> are written in list order, then Count is written as n.
  for (std::size_t n = 0; n < mappings.size(); ++n) {
    WriteConfig(static_cast<INT>(n), *mappings[n]);
  }
  WriteCount(static_cast<INT>(mappings.size()));
  WriteInstall(m_data.InstalledPorts);
  if (!EndWrites()) {
    return FALSE;
  }
  // The flag is cleared only after EndWrites succeeds, so a failed save leaves the configuration
  // marked as changed.
  m_modified = FALSE;
  return TRUE;
}

BOOL CCfg::Edit(VComMapItem* preselected) {
  // With no dialog, editing is refused and nothing changes.
  if (!m_dialog) {
    return FALSE;
  }
  // CfgData's copy makes owned records, so the dialog can edit `working` while m_data and the
  // bridge's records stay as they are until OK.
  CfgData working = m_data;
  CfgChanges changes;
  if (!m_dialog->RunModal(working, m_data, preselected, changes)) {
    return FALSE;
  }
  // Only the settings and the installed-port list come back from the copy. Its mapping records are
  // dropped, and mapping changes reach the bridge through `changes` instead.
  m_data.CANBaud = working.CANBaud;
  m_data.CANSendCount = working.CANSendCount;
  m_data.CANSendInterval = working.CANSendInterval;
  m_data.VComSendCount = working.VComSendCount;
  // This is set on any confirmed edit, even one whose change lists are all empty.
  m_modified = TRUE;
  m_data.InstalledPorts = working.InstalledPorts;
  // What the deleted entries held, taken before QModifyDev replaces (and
  // frees) records of the unedited list; highest index first, and an index
  // past the list names nothing.
  std::vector<VComMapItem> deleted;
  for (auto it = changes.deleted.rbegin(); it != changes.deleted.rend(); ++it) {
    if (*it < m_data.Mappings().size()) {
      deleted.push_back(*m_data.Mappings()[*it]);
    }
  }
  // Changes are applied as modify, then delete, then add. With the three-line test file: COM6 is
  // modified, indices {0, 2} delete COM5 and COM7, and COM8 is added, leaving COM6 and COM8.
  for (const VComMapItem& item : changes.modified) {
    QModifyDev(&item);
  }
  for (const VComMapItem& item : deleted) {
    QDelVComMap(&item, 1);
  }
  for (const VComMapItem& item : changes.added) {
    QAddVComMap(&item, 1);
  }
  // The list is re-read only when something changed; otherwise the existing record pointers stay
  // as they were.
  if (!changes.modified.empty() || !changes.deleted.empty() || !changes.added.empty()) {
    TakeBridgeRecords();
  }
  RebuildInstalledFlags();
  return TRUE;
}

// Only the list's reference is dropped; the bridge is not told here.
void CCfg::RemoveMapping(VComMapItem* record) { m_data.Remove(record); }

BOOL CCfg::StartService() {
  // The parameters are read from m_data before the worker runs, so the lambda captures plain
  // values and not the configuration.
  const DWORD first = m_data.StartParam1();
  const DWORD second = m_data.StartParam2();
  const DWORD third = m_data.StartParam3();
  // QStartVCom runs on the progress dialog's worker under the starting caption with a 6000 ms
  // step. Whatever RunProgress returns, as a BOOL, is both stored and returned.
  m_serviceRunning = static_cast<BOOL>(name_share::RunProgress(
      m_env.global.Progress(), m_env.global.LoadString(kIdsStarting), false, false, 6000,
      [first, second, third](name_share::IProgressWindow&, name_share::WorkerContext&) {
        return static_cast<DWORD>(QStartVCom(first, second, third));
      },
      0));
  return m_serviceRunning;
}

BOOL CCfg::StopService() {
  const BOOL result = QStopVCom();
  // The running flag is cleared even when QStopVCom reports failure.
  m_serviceRunning = FALSE;
  return result;
}

BOOL CCfg::RestartOnNewMachine() {
  // The service is stopped, the same wanted numbers are installed again for this machine, the
  // flags are refreshed, and the service is started again; the start's result is returned.
  StopService();
  m_data.InstalledPorts = name_install::InstallPortsByNumber(m_env, m_data.InstalledPorts);
  RebuildInstalledFlags();
  return StartService();
}

}  // namespace name_config
