// CCfg: one loaded configuration, bound to its ".lorvk" file, whose
// mappings live in the bridge (the mapping list holds the bridge's records,
// so the port list shows their live byte counters).
#pragma once

#include <array>
#include <memory>
#include <string>

#include <install/install_ports.h>

#include "config/cfg_data.h"
#include "config/cfg_dialog.h"
#include "config/control_cfg_file.h"

namespace name_config {

// String 61460 "正在启动...": the caption while the service starts.
inline constexpr UINT kIdsStarting = 61460;
// Installed-port flags are indexed by COM number 0..2048.
inline constexpr std::size_t kInstalledFlagCount = 2049;

class CCfg : public CControlCfgFile {
 public:
  // Binds to `path` and builds the configuration: a new one (defaults, the
  // bridge's map reset, the existing ports listed) when `newFile` is set,
  // else the file's (see LoadFromFile). Nothing is written to the file.
  // `dialog` is the configuration dialog every Edit runs (none: Edit ends
  // with 0). All calls are made on the user-interface thread.
  CCfg(name_install::CInstallEnv& env, const std::string& path, BOOL newFile,
       std::unique_ptr<ICfgDialog> dialog = nullptr);
  ~CCfg() override = default;
  CCfg(const CCfg&) = delete;
  CCfg& operator=(const CCfg&) = delete;

  // Writes every key in one atomic replacement of the file. 1 when written
  // (the modified flag goes to 0); 0 when the file cannot be written, which
  // then keeps its previous content and the modified flag its value.
  BOOL Save();
  // Runs the configuration dialog on a working copy; on OK applies the
  // settings, the installed ports and the change lists to the bridge
  // (modified, then deleted from the highest index, then added), takes the
  // bridge's records again, sets the modified flag and returns 1; else 0
  // with nothing changed.
  BOOL Edit(VComMapItem* preselected);
  // Removes the first mapping-list entry equal to `record` (the port list's
  // delete, which also calls QDelVComMap and sets the modified flag).
  void RemoveMapping(VComMapItem* record);

  // Starts the service on the progress dialog's worker (QStartVCom with the
  // CAN settings block); the result becomes the service-running flag.
  BOOL StartService();
  // QStopVCom; the service-running flag goes to 0. Returns QStopVCom's result.
  BOOL StopService();
  // After the machine the service ran on was lost: stops what is left of
  // the service, gives the configuration's COM numbers out again on the
  // machine serving now (port devices outlive a machine, their COM names do
  // not), and starts the service again; whether it runs.
  BOOL RestartOnNewMachine();

  BOOL IsServiceRunning() const { return m_serviceRunning; }
  BOOL IsModified() const { return m_modified; }
  void SetModified(BOOL modified) { m_modified = modified; }
  // 1 where the COM number has a port device, for 0..2048.
  const std::array<BYTE, kInstalledFlagCount>& InstalledFlags() const { return m_installed; }
  BOOL IsInstalled(DWORD port) const { return port < m_installed.size() && m_installed[port] != 0; }
  CfgData& Data() { return m_data; }
  const CfgData& Data() const { return m_data; }

 private:
  void InitNew();
  void LoadFromFile();
  // The mapping list becomes the bridge's records, in the bridge's order.
  void TakeBridgeRecords();
  void RebuildInstalledFlags();

  name_install::CInstallEnv& m_env;
  std::unique_ptr<ICfgDialog> m_dialog;
  BOOL m_serviceRunning = 0;
  BOOL m_modified = 0;
  std::array<BYTE, kInstalledFlagCount> m_installed{};
  CfgData m_data;
};

}  // namespace name_config
