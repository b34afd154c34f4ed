// traffic_pane_bench: the "CAN traffic" pane at 9,000 frames per second:
// the user-interface thread's work per second of traffic (ten polls of the
// tap, each taking 900 frames into the store, the bus load and the list,
// with the repaint of the visible rows), following the newest frame, with a
// filter set, and with the bus load plot shown. The frames are put into the
// tap outside the measured time. Run under Xvfb (xvfb-run -a).
#include <win32/win32.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <orbalink/frame_tap.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "main/bus_load_plot.h"
#include "bench_manager.h"
#include "main/main_frame.h"
#include "main/tessm_manager_app.h"
#include "main/traffic_bar.h"
#include "main/traffic_list_ctrl.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace {

constexpr int kFramesPerSecond = 9000;
constexpr int kPollsPerSecond = 1000 / name_main::CTrafficBar::kPollMs;
constexpr int kSeconds = 20;

// One poll's frames: eight ports on two channels, both directions.
std::vector<orbalink::tap::Entry> Batch(int poll) {
  std::vector<orbalink::tap::Entry> entries(kFramesPerSecond / kPollsPerSecond);
  for (size_t i = 0; i < entries.size(); ++i) {
    CANFrame frame{};
    frame.id = static_cast<ULONG>(1 + i % 8);
    frame.length = 8;
    for (int b = 0; b < 8; ++b) frame.data[b] = static_cast<BYTE>('A' + (poll + b) % 26);
    entries[i] = orbalink::tap::MakeEntry(
        i % 2 ? orbalink::tap::Direction::kTransmit : orbalink::tap::Direction::kReceive, 1, 0,
        static_cast<DWORD>(i % 2), frame, static_cast<USHORT>(1 + i % 8));
  }
  return entries;
}

// Milliseconds of user-interface work per second of traffic.
double MsPerSecond(name_main::CTrafficBar& bar, const std::function<void()>& repaint) {
  std::chrono::duration<double, std::milli> spent{0};
  for (int poll = 0; poll < kSeconds * kPollsPerSecond; ++poll) {
    const auto batch = Batch(poll);
    orbalink::tap::Record(batch.data(), batch.size());
    const auto start = std::chrono::steady_clock::now();
    bar.OnPoll();
    repaint();
    spent += std::chrono::steady_clock::now() - start;
  }
  return spent.count() / kSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = std::filesystem::temp_directory_path() / "lorvik-traffic-bench";
  auto* opened = bench_manager::OpenManager(argc, argv, folder, 8, 1, false);
  if (opened == nullptr) return 1;
  auto& frame = *opened;
  frame.Aui().GetPane(&frame.TrafficBar()).Show();
  frame.Aui().Update();
  frame.Show();
  wxTheApp->Yield();
  auto& bar = frame.TrafficBar();
  auto& list = bar.List();

  const double follow = MsPerSecond(bar, [&] { list.Update(); });
  const size_t kept = bar.Feed().Store().Size();
  bar.IdLowText().ChangeValue("3");
  bar.IdHighText().ChangeValue("4");
  bar.PortChoice().SetSelection(3);
  wxCommandEvent choice(wxEVT_CHOICE, bar.PortChoice().GetId());
  bar.PortChoice().ProcessWindowEvent(choice);
  const double filtered = MsPerSecond(bar, [&] { list.Update(); });
  auto* pages = dynamic_cast<wxNotebook*>(bar.Plot().GetParent());
  pages->SetSelection(1);
  const double plot = MsPerSecond(bar, [&] { bar.Plot().Update(); });

  std::cout << "frames per second: " << kFramesPerSecond << ", frames kept: " << kept
            << ", missed: " << bar.Feed().Store().Missed()
            << "\nuser-interface work per second of traffic, trace following the newest: "
            << follow << " ms (target at most 50 ms)"
            << "\nwith a filter (port COM3, ids 3..4): " << filtered << " ms"
            << "\nwith the bus load plot shown: " << plot << " ms" << std::endl;

  frame.StopAndClear();
  frame.Destroy();
  wxTheApp->ProcessPendingEvents();
  wxTheApp->OnExit();
  wxEntryCleanup();
  std::filesystem::remove_all(folder);
  return 0;
}
