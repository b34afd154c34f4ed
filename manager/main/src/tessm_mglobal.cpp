// CTessmMGlobal: configuration lifetime, the save question, titles and the
// service control shared by the window program and the headless mode.
#include "main/tessm_mglobal.h"

#include <win32/user.h>

#include <config/config_file_check.h>
#include <res/resource_ids.h>

#include <algorithm>

#include "main/gateway_lines.h"

namespace name_main {

using namespace name_res;

// m_env is bound to this object, and m_cfg stays empty until LoadConfig.
CTessmMGlobal::CTessmMGlobal(name_share::IStringTable& strings, name_share::IMessageBoxes& boxes,
                             name_share::IProgressRunner& progress)
    : CGenGlobal(strings, boxes, progress),
      m_env(*this),
      m_sysCfg(std::make_unique<name_sysconfig::CSysCfg>()) {}

// The system settings are saved first, then the configuration goes.
CTessmMGlobal::~CTessmMGlobal() {
  m_sysCfg.reset();
  m_cfg.reset();
}

void CTessmMGlobal::AddInfoLine(const std::string& text, BOOL focus, BOOL time, INT) {
  // The last parameter is unused, and the line is dropped while no information output is attached.
  if (m_info != nullptr) m_info->AddLine(InfoLine(text, time, std::time(nullptr)), focus);
}

bool CTessmMGlobal::AcceptConfigFile(const std::string& path) {
  // Any other file is logged as failed (result 0) and reported, with its path in place of the
  // message's first "%s".
  if (name_config::IsConfigurationFile(path)) return true;
  LogResult(IDS_LOG_LOAD_CONFIG, path, 0);
  std::string text = LoadString(IDS_NOT_A_CONFIG);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  MsgBox(GetMainWnd(), text, name_share::kMsgError);
  return false;
}

BOOL CTessmMGlobal::LoadConfig(const std::string& path, BOOL isNew) {
  // The old configuration is destroyed before the new one is built, so the two never exist at
  // once.
  m_cfg.reset();
  m_cfg = std::make_unique<name_config::CCfg>(m_env, path, isNew,
                                               m_dialogFactory ? m_dialogFactory() : nullptr);
  if (const auto line = MachineFolderLine()) AddInfoLine(*line, 0, 1, 0);
  // A new configuration is kept out of the recent list; a loaded one goes in.
  if (!isNew && m_hooks != nullptr) m_hooks->AddRecentFile(path);
  return 1;
}

INT CTessmMGlobal::SaveIfModified() {
  // Returns 1 to carry on (nothing to save, or No), the save result on Yes, and -1 on Cancel so
  // the caller can stop. Only IsModified() == 1 counts as modified.
  if (!m_cfg || m_cfg->IsModified() != 1) return 1;
  switch (MsgBoxId(GetMainWnd(), IDS_ASK_SAVE, name_share::kMsgWarning,
                   MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: {
      const BOOL saved = m_cfg->Save();
      LogResult(IDS_LOG_SAVE_CONFIG, m_cfg->GetPath(), saved);
      if (m_hooks != nullptr) m_hooks->AddRecentFile(m_cfg->GetPath());
      return saved;
    }
    case IDCANCEL:
      return -1;
    default:
      return 1;
  }
}

BOOL CTessmMGlobal::SaveConfigAs(const std::string& path) {
  // With no configuration there is nothing to save, and success is reported.
  if (!m_cfg) return 1;
  const std::string old = m_cfg->GetPath();
  // The new path is set before Save runs; if the save fails, the old path is put back, so the
  // configuration keeps the path it had.
  m_cfg->SetPath(path);
  const BOOL saved = m_cfg->Save();
  if (saved) {
    SetFrameTitle(path);
    if (m_hooks != nullptr) m_hooks->AddRecentFile(path);
  } else {
    m_cfg->SetPath(old);
    MsgBoxId(GetMainWnd(), IDS_SAVE_FAILED, name_share::kMsgError);
  }
  return saved;
}

void CTessmMGlobal::SetFrameTitle(const std::string& path) {
  if (m_hooks != nullptr) m_hooks->SetTitleText(LoadString(IDS_APP_TITLE) + " - " + path);
}

// The format comes from a language file: its first "%s" takes the argument
// by plain substitution, so a format with other conversions cannot read
// arguments that were never passed.
void CTessmMGlobal::LogResult(UINT formatId, const std::string& arg, BOOL result) {
  std::string text = LoadString(formatId);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
  // Only a result of exactly 1 appends the success text; any other value appends the failure text.
  text += LoadString(result == 1 ? IDS_RESULT_OK : IDS_RESULT_FAILED);
  AddInfoLine(text, 0, 1, 0);
}

BOOL CTessmMGlobal::StartServiceLogged() {
  if (!m_cfg) return 0;
  m_cfg->StartService();
  // The ports without a device are warned about after every start attempt. Gateway lines and the
  // machine watch follow only when the service runs.
  const BOOL running = m_cfg->IsServiceRunning();
  LogResult(IDS_LOG_SERVICE_START, "", running);
  WarnPortsWithoutDevice();
  if (running) {
    LogGateways();
    WatchMachine();
  }
  return running;
}

void CTessmMGlobal::LogGateways() {
  // Each installed port is listed once, in mapping order.
  std::vector<int> ports;
  for (const VComMapItem* item : m_cfg->Data().Mappings()) {
    if (m_cfg->IsInstalled(item->PortNo) &&
        std::find(ports.begin(), ports.end(), item->PortNo) == ports.end()) {
      ports.push_back(item->PortNo);
    }
  }
  for (const std::string& line : GatewayLines(ports)) AddInfoLine(line, 0, 1, 0);
}

// Such a mapping starts without error but carries nothing: said once per port.
void CTessmMGlobal::WarnPortsWithoutDevice() {
  std::vector<DWORD> ports;
  for (const VComMapItem* item : m_cfg->Data().Mappings()) {
    if (!m_cfg->IsInstalled(item->PortNo) &&
        std::find(ports.begin(), ports.end(), item->PortNo) == ports.end()) {
      ports.push_back(item->PortNo);
    }
  }
  for (const DWORD port : ports) {
    std::string text = LoadString(IDS_WARN_NO_PORT_DEVICE);
    if (const auto at = text.find("%d"); at != std::string::npos) {
      // The warning's first "%d" takes the port number.
      text.replace(at, 2, std::to_string(port));
    }
    AddInfoLine(text, 0, 1, 0);
  }
}

void CTessmMGlobal::StopServiceLogged() {
  // The watch stops before the service does, and the stop line is logged even when there is no
  // configuration.
  m_watch.Stop();
  if (m_cfg) m_cfg->StopService();
  AddInfoLineId(IDS_LOG_SERVICE_STOPPED, 0, 1, 0);
}

}  // namespace name_main
