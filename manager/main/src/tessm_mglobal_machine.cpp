// CTessmMGlobal: the service's machine watched while the service runs, and
// the service restarted on the next machine when it is lost.
#include "main/tessm_mglobal.h"

#include <res/resource_ids.h>

namespace name_main {

using namespace name_res;

void CTessmMGlobal::SetMachineLossHandler(std::function<void()> notify) {
  std::lock_guard lock(m_lossMutex);
  m_lossHandler = std::move(notify);
}

void CTessmMGlobal::WatchMachine() {
  m_watch.Start([this] {
    std::lock_guard lock(m_lossMutex);
    if (m_lossHandler) m_lossHandler();
  });
}

BOOL CTessmMGlobal::RestartOnNewMachine() {
  if (!m_cfg || !m_cfg->IsServiceRunning()) return 0;
  m_watch.Stop();
  AddInfoLineId(IDS_LOG_MACHINE_LOST, 0, 1, 0);
  const BOOL running = m_cfg->RestartOnNewMachine();
  LogResult(IDS_LOG_SERVICE_RESTARTED, "", running);
  if (running) {
    LogGateways();
    WatchMachine();
  }
  return running;
}

}  // namespace name_main
