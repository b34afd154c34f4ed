// CMainFrame: the loss of the service's machine, handed from the machine
// watch's thread to the window's, and the service restarted there.
#include "main/main_frame.h"

#include <res/resource_ids.h>

#include "main/tessm_mglobal.h"
#include "main/vcom_dev_list_ctrl.h"

namespace name_main {

using namespace name_res;

void CMainFrame::WatchForMachineLoss() {
  m_global.SetMachineLossHandler([this] { CallAfter(&CMainFrame::OnMachineLost); });
}

void CMainFrame::OnMachineLost() {
  if (m_global.Cfg() == nullptr || !m_global.Cfg()->IsServiceRunning()) return;
  if (m_global.RestartOnNewMachine()) return;
  StopService();
}

}  // namespace name_main
