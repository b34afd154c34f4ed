// cfg_dialog_bench: how long the configuration dialog takes to open (built,
// filled, shown and painted) with 4 mapped ports and 2,048 ports installed,
// the most the dialog offers. Prints its figure; run under Xvfb (xvfb-run -a).
#include <win32/win32.h>

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <numeric>

#include <config/cfg.h>
#include <config/cfg_dlg.h>
#include <install/install_ports.h>
#include <sysconfig/dev_types.h>

#include "bench_manager.h"
#include "main/tessm_mglobal.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace {

constexpr int kRepeats = 5;

}  // namespace

int main(int argc, char** argv) {
  const auto folder = std::filesystem::temp_directory_path() / "lorvik-cfg-dialog-bench";
  auto* frame = bench_manager::OpenManager(argc, argv, folder, 4, 2, true);
  if (frame == nullptr) return 1;
  auto& global = wxGetApp().Global();
  name_config::CfgData unedited = global.Cfg()->Data();
  // Every port the dialog offers counts as installed (no port device is
  // made: the dialog only lists them).
  unedited.InstalledPorts.resize(name_install::kHighestOfferedCom);
  std::iota(unedited.InstalledPorts.begin(), unedited.InstalledPorts.end(), DWORD{1});
  const auto types = name_sysconfig::GetDevTypes();

  double worst = 0;
  double total = 0;
  for (int i = 0; i < kRepeats; ++i) {
    name_config::CfgData working = unedited;
    const auto start = std::chrono::steady_clock::now();
    auto* dialog = new name_config::CCfgDlg(global.InstallEnv(), working, unedited, nullptr, types, frame);
    dialog->CreateModeless();
    dialog->Update();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    worst = std::max(worst, spent.count());
    total += spent.count();
    dialog->Destroy();
    wxTheApp->ProcessPendingEvents();
  }
  std::cout << "configuration dialog, 4 mapped ports, " << unedited.InstalledPorts.size()
            << " ports installed: opened in " << total / kRepeats << " ms on average, "
            << worst << " ms at worst (target under 300 ms)" << std::endl;

  frame->StopAndClear();
  frame->Destroy();
  wxTheApp->ProcessPendingEvents();
  wxTheApp->OnExit();
  wxEntryCleanup();
  std::filesystem::remove_all(folder);
  return 0;
}
