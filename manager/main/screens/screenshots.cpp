// lorvik_screenshots <folder>: shows the manager's windows on the current
// display and saves a picture of each: the main window without a
// configuration, with a running configuration and its counters, its View
// and Language menus open with their check marks, the tray menu, the
// "CAN traffic" pane with frames and its bus load plot at the window's
// default size, a port terminal, the progress dialog and the customisation
// sheet, in Chinese and in English (pictures "-en"). Run by scripts/screenshots.sh under Xvfb with a window
// manager, on a machine of its own; the menus are opened by real input.
#include <win32/win32.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include <share/dlg_gen_progress.h>

#include "main/bus_load_plot.h"
#include "main/customize_sheet.h"
#include "main/main_frame.h"
#include "main/output_bar.h"
#include "main/port_terminal_wnd.h"
#include "main/tessm_manager_app.h"
#include "main/tessm_mglobal.h"
#include "main/traffic_bar.h"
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

// Part `rect` of the screen, taken with ImageMagick's import.
bool ShootRect(const wxRect& rect, const std::string& name) {
  const auto path = g_folder / name;
  const wxString command = wxString::Format("import -window root -crop %dx%d+%d+%d +repage %s",
                                            rect.width, rect.height, rect.x, rect.y,
                                            wxString(path.string()));
  const bool saved = wxExecute(command, wxEXEC_SYNC) == 0;
  std::cout << (saved ? "saved " : "could not save ") << path.string() << std::endl;
  return saved;
}

// The window's part of the screen, with all of its children (under a window
// manager a frame's own rectangle may leave out the bottom of its status
// bar by the height of the title bar).
wxRect ScreenRect(wxWindow& window) {
  wxRect rect = window.GetScreenRect();
  for (const wxWindow* child : window.GetChildren()) {
    if (child->IsShown() && !child->IsTopLevel()) rect.Union(child->GetScreenRect());
  }
  return rect;
}

bool Shoot(wxWindow& window, const std::string& name) {
  window.Raise();
  window.SetFocus();
  window.Refresh();
  Settle();
  return ShootRect(ScreenRect(window), name);
}

// Makes the main window the active one as a person does, with a click on
// its status bar, and moves the mouse out of the way (no tooltip).
void Activate(name_main::CMainFrame& frame) {
  const wxRect bar = frame.GetStatusBar()->GetScreenRect();
  wxUIActionSimulator input;
  input.MouseMove(bar.x + 5, bar.y + bar.height / 2);
  input.MouseClick();
  input.MouseMove(wxGetDisplaySize().x - 5, wxGetDisplaySize().y - 5);
  Settle();
}

// The menu bar's menu `index` opened with its access key, as a person opens
// it, shot over the window, and closed again.
bool ShootMenu(name_main::CMainFrame& frame, size_t index, const std::string& name) {
  Activate(frame);
  const wxString label = frame.GetMenuBar()->GetMenuLabel(index);
  const int amp = label.Find('&');
  if (amp == wxNOT_FOUND) return false;
  wxUIActionSimulator input;
  input.Char(static_cast<int>(label.Lower()[static_cast<size_t>(amp) + 1].GetValue()), wxMOD_ALT);
  Settle();
  const bool ok = ShootRect(ScreenRect(frame), name);
  input.Char(WXK_ESCAPE);
  Settle();
  return ok;
}

// The tray menu (the menu the tray icon's right button opens, with the
// window's enabled states), shown at the window's top right corner.
bool ShootTrayMenu(name_main::CMainFrame& frame, const std::string& name) {
  wxMenu* menu = frame.CreateTrayMenu();
  if (menu == nullptr) return false;
  bool ok = false;
  wxTimer shoot;
  shoot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const wxRect rect = frame.GetScreenRect();
    ok = ShootRect(wxRect(rect.GetRight() - 360, rect.y, 360, 260), name);
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  shoot.StartOnce(600);
  frame.PopupMenu(menu, frame.GetClientSize().x - 300, 10);
  delete menu;
  return ok;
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

// Something for each kind of channel of the configuration to carry.
void FeedPorts() {
  Feed(6, "hello through the echo channel");
  Feed(10, "0123456789");
  Feed(5, "hello bus");
}

// The languages shot, with the suffix of their pictures.
const std::pair<UINT, std::string> kLanguages[] = {{2052, ""}, {1033, "-en"}};

// The "CAN traffic" pane beside the information output at 800×560, its
// trace with the frames of the running configuration, then its bus load
// plot after a few seconds of steady traffic on COM10.
bool ShootTraffic(name_main::CMainFrame& frame, const std::string& tag) {
  const wxSize size = frame.GetSize();
  frame.SetSize(800, 560);
  frame.Aui().GetPane(&frame.TrafficBar()).Show();
  frame.Aui().Update();
  auto& bar = frame.TrafficBar();
  bar.Feed().Store().Clear();
  FeedPorts();
  Settle();
  Activate(frame);
  bool ok = Shoot(frame, "traffic-pane" + tag + ".png");
  std::atomic<bool> stop{false};
  std::thread application([&stop] {
    while (!stop) Feed(10, "load of the second channel");
  });
  auto& pages = dynamic_cast<wxNotebook&>(*bar.Plot().GetParent());
  pages.SetSelection(1);
  for (int i = 0; i < 8; ++i) Settle();
  stop = true;
  application.join();
  Activate(frame);
  ok = Shoot(frame, "traffic-plot" + tag + ".png") && ok;
  pages.SetSelection(0);
  frame.Aui().GetPane(&frame.TrafficBar()).Hide();
  frame.Aui().Update();
  frame.SetSize(size);
  return ok;
}

// The terminal of COM6 (the echo channel) after a line typed and sent.
bool ShootPortTerminal(name_main::CMainFrame& frame, const std::string& tag) {
  auto* terminal = frame.OpenPortTerminal(6);
  if (terminal == nullptr) return false;
  Settle();
  terminal->Raise();
  terminal->LineInput().SetFocus();
  Settle();
  wxUIActionSimulator input;
  input.Text("AT+VERSION?");
  input.Char(WXK_RETURN);
  for (int i = 0; i < 3 && terminal->ReceivedText().empty(); ++i) Settle();
  const bool ok = Shoot(*terminal, "port-terminal" + tag + ".png");
  terminal->Close();
  Settle();
  return ok;
}

// The main window in `language`, each from its start: without a
// configuration, then with the demonstration configuration loaded, then
// with it running and counting (the log holds only this language's lines).
bool ShootMainWindow(name_main::CTessmManagerApp& app, name_main::CMainFrame& frame, UINT language,
                     const std::string& tag, const std::string& config) {
  frame.StopAndClear();
  app.Global().DeleteConfig();
  frame.OutputBar().List().DeleteAllItems();
  bool ok = app.SwitchLanguage(language);
  Activate(frame);
  ok = Shoot(frame, "main-empty" + tag + ".png") && ok;
  frame.OpenConfig(config);
  Activate(frame);
  ok = Shoot(frame, "main-loaded" + tag + ".png") && ok;  // Start service enabled
  frame.StartService();
  FeedPorts();
  Settle();
  frame.PortList().RefreshCounters();
  Activate(frame);
  ok = Shoot(frame, "main-running" + tag + ".png") && ok;
  ok = ShootMenu(frame, 2, "menu-view" + tag + ".png") && ok;
  ok = ShootMenu(frame, 3, "menu-language" + tag + ".png") && ok;
  ok = ShootTrayMenu(frame, "menu-tray" + tag + ".png") && ok;
  ok = ShootTraffic(frame, tag) && ok;
  return ShootPortTerminal(frame, tag) && ok;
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
  frame.SetSize(frame.GetSize().x, 600);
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
