// DriverInstallWorker: waits for the port devices on the progress dialog's
// worker thread and asks for the missing ones once the first exists.
#include <common/lvbridge_exports.h>
#include <win32/system_info.h>

#include <algorithm>

#include "install/install_ports.h"

namespace name_install {

namespace {

bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

}  // namespace

DWORD DriverInstallWorker(CInstallEnv& env, name_share::IProgressWindow& window,
                          name_share::WorkerContext& params) {
  const DWORD target = params.param;
  DWORD count = 0;
  bool asked = false;
  while (params.cancel.load() == 0) {
    count = static_cast<DWORD>(std::max(QGetInsDriverCount(), 0));
    // A target of 0 is reached at once; it is never a divisor.
    window.PostProgress(target > 0 ? std::min<DWORD>(count * 100 / target, 100) : 100);
    if (count >= target) {
      break;
    }
    if (count >= 1 && !asked && IsNtFamily()) {
      env.wait(100);
      if (PreRegisterPortInstances(env, target) == 1) {
        env.wait(1000);
      }
      QInstallDriver(static_cast<INT>(target - count), static_cast<INT>(count + 1));
      asked = true;
    }
    env.wait(500);
  }
  return count;
}

}  // namespace name_install
