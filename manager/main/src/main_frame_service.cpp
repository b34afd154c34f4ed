// CMainFrame: the service path, the start-up and auto-start timers and the
// pending file.
#include "main/main_frame.h"

#include <res/resource_ids.h>

#include "main/startup_rules.h"
#include "main/tessm_manager_view.h"
#include "main/tessm_mglobal.h"
#include "main/vcom_dev_list_ctrl.h"

namespace name_main {

using namespace name_res;

void CMainFrame::StartService() {
  if (m_global.Cfg() == nullptr) return;
  if (m_global.StartServiceLogged()) {
    m_portList->StartCounterRefresh();
    SetTray(IDI_RUNNING, IDS_TRAY_RUNNING);
  }
}

void CMainFrame::StopService() {
  m_global.StopServiceLogged();
  m_portList->StopCounterRefresh();
  SetTray(IDI_STOPPED, IDS_TRAY_STOPPED);
}

BOOL CMainFrame::RefreshViews() {
  const BOOL list = m_portList->Refill();
  return m_view->Refill() && list;
}

// A running service is stopped as the stop command does it, with its log
// line and the tray showing "stopped".
void CMainFrame::StopIfRunning() {
  if (m_global.Cfg() != nullptr && m_global.Cfg()->IsServiceRunning() != 0) {
    StopService();
  } else if (m_global.Cfg() != nullptr) {
    m_global.Cfg()->StopService();
  }
}

void CMainFrame::StopAndClear() {
  StopIfRunning();
  m_portList->Clear();
  m_view->Clear();
}

void CMainFrame::OpenPendingFile() {
  auto& pending = m_global.PendingFiles();
  if (pending.empty()) return;
  if (!m_global.AcceptConfigFile(pending.front())) {
    pending.clear();
    return;
  }
  if (auto* cfg = m_global.Cfg()) {
    const BOOL modified = cfg->IsModified();
    const INT answer = m_global.SaveIfModified();
    // Cancelled: the files asked for are not opened later in place of
    // another one.
    if (answer == -1) {
      pending.clear();
      return;
    }
    if (modified == 1) m_global.LogResult(IDS_LOG_SAVE_CONFIG, cfg->GetPath(), answer);
  }
  const std::string path = pending.front();
  StopAndClear();
  m_global.LoadConfig(path, 0);
  m_global.LogResult(IDS_LOG_LOAD_CONFIG, path, 1);
  m_global.SetFrameTitle(path);
  RefreshViews();
  pending.clear();
}

void CMainFrame::OnStartupTimer() {
  m_startupTimer.Stop();
  auto& settings = m_global.SysCfg();
  if (settings.AutoMin == 1) HideToTray();
  if (m_global.Cfg() == nullptr) SetTitleText(m_global.LoadString(IDS_APP_TITLE));
  settings.DefaultFile = Trimmed(settings.DefaultFile);
  if (m_global.Cfg() == nullptr && m_global.PendingFiles().empty() &&
      !settings.DefaultFile.empty()) {
    m_global.PendingFiles().push_back(settings.DefaultFile);
    m_rememberedAutoRun = settings.AutoRun;
  }
  OpenPendingFile();
  if (m_rememberedAutoRun != 0) m_autoRunTimer.StartOnce(100);
}

void CMainFrame::OnAutoRunTimer() {
  m_autoRunTimer.Stop();
  StartService();
}

}  // namespace name_main
