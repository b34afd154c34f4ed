// The updater "update.exe" in the program folder, started on request or
// silently once a day at start-up.
#include <win32/shell.h>

#include <share/program_folder.h>
#include <sysconfig/sys_cfg.h>

#include "about/about_dlg.h"

namespace name_main {

void RunUpdater(bool silent) {
  const std::string folder = name_share::GetProgramFolder();
  const std::string program = folder + "update.exe";
  ShellExecuteA(nullptr, "open", program.c_str(), silent ? "/SilentCheck" : nullptr,
                folder.c_str(), silent ? SW_HIDE : SW_SHOWNORMAL);
}

void StartSilentUpdateCheck(name_share::CControlIni& syscfg, LONGLONG now) {
  if (name_sysconfig::CheckUpdateDue(syscfg, now)) RunUpdater(true);
}

}  // namespace name_main
