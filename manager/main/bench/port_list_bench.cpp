// manager_ui_bench: the port list with 2047 rows while the service runs:
// one counter refresh and one refill with its sort (user-interface thread
// time), and the process's idle CPU with the service running and the window
// hidden to the tray. Prints its figures; run under Xvfb (xvfb-run -a).
#include <win32/win32.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_manager.h"
#include "main/main_frame.h"
#include "main/tessm_manager_app.h"
#include "main/tessm_mglobal.h"
#include "main/vcom_dev_list_ctrl.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace {

constexpr int kRows = 2047;
constexpr int kRepeats = 20;
constexpr int kIdleSeconds = 5;

// 2047 mappings on the two channels of the echo CAN.
template <typename F>
double AverageMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepeats; ++i) f();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kRepeats;
}

double IdleCpuPercent() {
  wxGUIEventLoop loop;
  wxTimer stop;
  stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
  const std::clock_t cpuStart = std::clock();
  const auto wallStart = std::chrono::steady_clock::now();
  stop.StartOnce(kIdleSeconds * 1000);
  loop.Run();
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
  return 100.0 * cpu / wall.count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = std::filesystem::temp_directory_path() / "lorvik-ui-bench";
  auto* opened = bench_manager::OpenManager(argc, argv, folder, kRows, 2, true);
  if (opened == nullptr) return 1;
  auto& frame = *opened;
  auto& list = frame.PortList();
  frame.StartService();
  const bool running = wxGetApp().Global().Cfg()->IsServiceRunning() != 0;

  const double refreshOnly = AverageMs([&] { list.RefreshCounters(); });
  // These include the repaint of what is on the screen.
  const double refresh = AverageMs([&] {
    list.RefreshCounters();
    list.Update();
  });
  const double refill = AverageMs([&] {
    list.Refill();
    list.Update();
  });
  frame.Hide();
  const double idle = IdleCpuPercent();

  std::cout << "rows: " << list.GetItemCount() << ", service running: " << (running ? "yes" : "no")
            << "\ncounter refresh: " << refreshOnly << " ms, with the repaint of the visible rows "
            << refresh << " ms (target under 10 ms)"
            << "\nrefill with sort and repaint: " << refill << " ms (target under 200 ms)"
            << "\nidle CPU, window hidden, service running (whole process, bridge threads "
               "included): "
            << idle << " %" << std::endl;

  frame.StopService();
  frame.StopAndClear();
  frame.Destroy();
  wxTheApp->ProcessPendingEvents();
  wxTheApp->OnExit();
  wxEntryCleanup();
  std::filesystem::remove_all(folder);
  return 0;
}
