// lorvik_screenshots <folder>: shows the manager's windows on the current
// display and saves a picture of each: the main window without a
// configuration, with a running configuration and its counters, the
// progress dialog and the customisation sheet, in Chinese and in English
// (pictures "-en"). Run by scripts/screenshots.sh under Xvfb, on a machine
// of its own.
#include <win32/win32.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/notebook.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include <share/dlg_gen_progress.h>

#include "main/customize_sheet.h"
#include "main/main_frame.h"
#include "main/output_bar.h"
#include "main/tessm_manager_app.h"
#include "main/tessm_mglobal.h"
#include "main/vcom_dev_list_ctrl.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace {

std::filesystem::path g_folder;

// Runs the event loop for a moment, so that layout, update-UI and painting
// (driven by the toolkit's frame clock) have happened.
void Settle() {
  wxGUIEventLoop loop;
  wxTimer stop;
  stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
  stop.StartOnce(400);
  loop.Run();
}

// The window's part of the screen, taken with ImageMagick's import.
bool Shoot(wxWindow& window, const std::string& name) {
  window.Raise();
  window.SetFocus();
  window.Refresh();
  Settle();
  const wxRect rect = window.GetScreenRect();
  const auto path = g_folder / name;
  const wxString command = wxString::Format("import -window root -crop %dx%d+%d+%d +repage %s",
                                            rect.width, rect.height, rect.x, rect.y,
                                            wxString(path.string()));
  const bool saved = wxExecute(command, wxEXEC_SYNC) == 0;
  std::cout << (saved ? "saved " : "could not save ") << path.string() << std::endl;
  return saved;
}

std::string WriteDemoConfig() {
  const auto path = g_folder / "screens.lorvk";
  std::ofstream file(path);
  file << "[NetCfg]\nCANBaud=20\nCANSendCount=16\nCANSendInterval=1\nVComSendCount=2\n"
          "[DevConfig]\nConfig0=5|1|0|0|演示: 虚拟CAN总线\nConfig1=6|2|0|0|演示: 回环CAN\n"
          "Config2=10|2|0|1|第二路回环\nConfig3=12|1|0|1|未安装的端口\nCount=4\n[ComCfg]\nInstall=6004"
       << std::string(508, '0') << "\n";
  return path.string();
}

// Writes `text` to COM`port` and waits until the bridge has counted it.
void Feed(int port, const std::string& text) {
  const std::string name = "\\\\.\\COM" + std::to_string(port);
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(handle);
}

// The languages shot, with the suffix of their pictures.
const std::pair<UINT, std::string> kLanguages[] = {{2052, ""}, {1033, "-en"}};

// The main window in `language`, each from its start: without a
// configuration, then with the demonstration configuration running and
// counting (the log holds only this language's lines).
bool ShootMainWindow(name_main::CTessmManagerApp& app, name_main::CMainFrame& frame, UINT language,
                     const std::string& tag, const std::string& config) {
  frame.StopAndClear();
  app.Global().DeleteConfig();
  frame.OutputBar().List().DeleteAllItems();
  bool ok = app.SwitchLanguage(language) && Shoot(frame, "main-empty" + tag + ".png");
  frame.OpenConfig(config);
  frame.StartService();
  Feed(6, "hello through the echo channel");
  Feed(10, "0123456789");
  Feed(5, "hello bus");
  Settle();
  frame.PortList().RefreshCounters();
  return Shoot(frame, "main-running" + tag + ".png") && ok;
}

bool ShootProgressAndSheet(name_main::CTessmManagerApp& app, name_main::CMainFrame& frame,
                           const std::string& tag) {
  auto* progress = new name_share::CDlgGenProgress(
      {app.Global().LoadString(61460), false, false, 6000}, nullptr);
  progress->CreateModeless();
  for (int i = 0; i < 40; ++i) progress->OnStepTimer();
  bool ok = Shoot(*progress, "progress" + tag + ".png");
  progress->Destroy();

  auto* sheet = new name_main::CCustomizeSheet(&frame);
  sheet->Show();
  sheet->SelectCategory(1);
  ok = Shoot(*sheet, "customize-commands" + tag + ".png") && ok;
  sheet->Pages().SetSelection(1);
  ok = Shoot(*sheet, "customize-options" + tag + ".png") && ok;
  sheet->Destroy();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: lorvik_screenshots <folder>" << std::endl;
    return 2;
  }
  g_folder = argv[1];
  std::filesystem::create_directories(g_folder);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) return 1;
  auto& app = wxGetApp();
  auto& frame = *app.Frame();
  frame.SetSize(900, 600);
  frame.OnStartupTimer();
  // The first picture only once the window is mapped and has the focus.
  frame.SetFocus();
  Settle();
  const std::string config = WriteDemoConfig();
  bool ok = true;
  for (const auto& [language, tag] : kLanguages) {
    ok = ShootMainWindow(app, frame, language, tag, config) && ok;
    ok = ShootProgressAndSheet(app, frame, tag) && ok;
  }

  frame.StopService();
  app.Global().SysCfg().DefaultFile.clear();
  frame.StopAndClear();
  frame.Destroy();
  Settle();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return ok ? 0 : 1;
}
