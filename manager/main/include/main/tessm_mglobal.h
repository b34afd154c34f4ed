// CTessmMGlobal: the manager's one global object. Owns the current
// configuration and the system settings, knows the main window and the
// information output, and holds the pending file list. The window program
// and the headless mode share it.
#pragma once

#include <config/cfg.h>
#include <install/install_ports.h>
#include <share/gen_global.h>
#include <sysconfig/sys_cfg.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main/info_output.h"
#include "main/machine_watch.h"
#include "main/main_window_hooks.h"

namespace name_main {

class CTessmMGlobal : public name_share::CGenGlobal {
 public:
  using DialogFactory = std::function<std::unique_ptr<name_config::ICfgDialog>()>;

  CTessmMGlobal(name_share::IStringTable& strings, name_share::IMessageBoxes& boxes,
                name_share::IProgressRunner& progress);
  ~CTessmMGlobal() override;

  // Where lines and window hooks go (not owned; null: nowhere).
  void SetInfoOutput(IInfoOutput* output) { m_info = output; }
  void SetWindowHooks(IMainWindowHooks* hooks) { m_hooks = hooks; }
  // Makes the configuration dialog every new configuration uses.
  void SetDialogFactory(DialogFactory factory) { m_dialogFactory = std::move(factory); }

  void AddInfoLine(const std::string& text, BOOL focus, BOOL time, INT reserved) override;

  // False for a file that is no configuration (name_config::
  // IsConfigurationFile): the refusal is shown and the load logged as
  // failed; the file stays untouched.
  bool AcceptConfigFile(const std::string& path);
  // Replaces the configuration by a new one bound to `path` (built new, or
  // loaded from the file); a loaded path joins the recent-file list. Returns 1.
  BOOL LoadConfig(const std::string& path, BOOL isNew);
  // 1 when nothing needs saving; else asks Yes/No/Cancel: Yes saves (the
  // save's result), No gives 1, Cancel -1.
  INT SaveIfModified();
  // Saves under `path`; on failure the old path stays and 61474 is shown.
  BOOL SaveConfigAs(const std::string& path);
  // Title: string 57344 + " - " + path.
  void SetFrameTitle(const std::string& path);
  // The format `formatId` with `arg`, the result suffix (32825 or 32826),
  // as a line with time prefix.
  void LogResult(UINT formatId, const std::string& arg, BOOL result);

  // Starts the service of the configuration and logs "服务启动" with the
  // result and a warning for each mapped port without a port device, then,
  // when it runs, how outside programs reach its ports (GatewayLines); 0
  // without a configuration.
  BOOL StartServiceLogged();
  // Stops the service and logs "服务已停止".
  void StopServiceLogged();

  // While the service runs its machine is watched (CMachineWatch). Its
  // loss goes to `notify`, on the watch's thread, which hands it to the
  // main thread; null: nowhere. Any thread.
  void SetMachineLossHandler(std::function<void()> notify);
  // Main thread, after a loss was handed over: logs it, gives the
  // configuration's COM names out again and starts the service on the
  // machine serving now (CCfg::RestartOnNewMachine), and logs the outcome.
  // Whether the service runs again; 0 without a running service (it was
  // stopped meanwhile).
  BOOL RestartOnNewMachine();

  name_config::CCfg* Cfg() { return m_cfg.get(); }
  void DeleteConfig() { m_cfg.reset(); }
  name_sysconfig::CSysCfg& SysCfg() { return *m_sysCfg; }
  std::vector<std::string>& PendingFiles() { return m_pending; }
  name_install::CInstallEnv& InstallEnv() { return m_env; }

 private:
  // How outside programs reach the running service's ports (GatewayLines).
  void LogGateways();
  void WarnPortsWithoutDevice();
  void WatchMachine();

  name_install::CInstallEnv m_env;
  std::unique_ptr<name_sysconfig::CSysCfg> m_sysCfg;
  std::unique_ptr<name_config::CCfg> m_cfg;
  IInfoOutput* m_info = nullptr;
  IMainWindowHooks* m_hooks = nullptr;
  DialogFactory m_dialogFactory;
  std::vector<std::string> m_pending;
  std::mutex m_lossMutex;  // guards m_lossHandler
  std::function<void()> m_lossHandler;
  CMachineWatch m_watch;  // last: its thread ends before the members above go
};

}  // namespace name_main
