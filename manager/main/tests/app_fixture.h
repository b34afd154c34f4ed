// The manager started as the program starts it, inside the test process, on
// a small desktop of its own: the application's start-up with the given
// arguments, the main frame, and helpers to write configurations and to
// drive the window through its menus, toolbar and tray with real input.
#pragma once

#include <win32/win32.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/testing.h>
#include <wx/toolbar.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <res/resource_ids.h>
#include <res/wx_ids.h>

#include "main/main_frame.h"
#include "main/output_bar.h"
#include "main/tessm_manager_app.h"
#include "main/tessm_mglobal.h"
#include "main/vcom_dev_list_ctrl.h"

#include "desktop.h"

namespace manager_test {

struct Mapping {
  int port;
  int type;   // 1 virtual bus, 2 echo
  int card;
  int channel;
  std::string desc;
};

// A ".lorvk" file in the test's machine folder with `mappings`, whose ports
// are all wanted installed.
inline std::string WriteConfig(const std::string& name, const std::vector<Mapping>& mappings) {
  const auto path = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / name;
  std::vector<unsigned> bytes(256, 0);
  for (const auto& m : mappings) bytes[static_cast<size_t>(m.port / 8)] |= 1u << (m.port % 8);
  std::ofstream file(path);
  file << "[NetCfg]\nCANBaud=20\nCANSendCount=16\nCANSendInterval=1\nVComSendCount=2\n[DevConfig]\n";
  for (size_t i = 0; i < mappings.size(); ++i) {
    const auto& m = mappings[i];
    file << "Config" << i << "=" << m.port << "|" << m.type << "|" << m.card << "|" << m.channel
         << "|" << m.desc << "\n";
  }
  file << "Count=" << mappings.size() << "\n[ComCfg]\nInstall=";
  char hex[3];
  for (unsigned b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    file << hex;
  }
  file << "\n";
  return path.string();
}

// Notes the commands the program receives, before it handles them.
class CommandLog : public wxEventFilter {
 public:
  CommandLog() { wxEvtHandler::AddFilter(this); }
  ~CommandLog() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MENU) ++m_count[event.GetId()];
    return Event_Skip;
  }
  int Count(int id) const {
    const auto it = m_count.find(id);
    return it == m_count.end() ? 0 : it->second;
  }

 private:
  std::map<int, int> m_count;
};

// A failed check of the toolkit (among them a dialog that wxTEST_DIALOG did
// not expect) fails the test where the toolkit would stop to ask.
inline void FailOnToolkitAssert(const wxString& file, int line, const wxString& function,
                                const wxString& condition, const wxString& message) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << function << ": " << condition << " " << message;
}

class ManagerApp : public ::testing::Test {
 protected:
  // Runs the application's start-up with `args` after the program name, on
  // a desktop with a window manager and, when asked, a tray, and waits as a
  // person does until the window is up and the start-up timer has acted.
  void Start(const std::vector<std::string>& args = {},
             Desktop::Tray tray = Desktop::Tray::kNone) {
    const StepWatch::Step step("starting the program");
    if (!m_desktop) m_desktop = std::make_unique<Desktop>(tray);
    m_args = {"Lorvik"};
    m_argv.clear();
    m_args.insert(m_args.end(), args.begin(), args.end());
    for (auto& arg : m_args) m_argv.push_back(arg.data());
    m_argv.push_back(nullptr);
    m_argc = static_cast<int>(m_args.size());
    ASSERT_TRUE(wxEntryStart(m_argc, m_argv.data()));
    wxSetAssertHandler(FailOnToolkitAssert);
    ASSERT_TRUE(wxTheApp->CallOnInit());
    m_commands = std::make_unique<CommandLog>();
    m_started = true;
    RunUntil([this] {
      return !FrameWindow().id.empty() &&
             !Frame().TimerRunning(name_main::CMainFrame::kStartupTimerId);
    });
  }

  void TearDown() override {
    if (!m_started) return;
    if (auto* frame = wxGetApp().Frame(); frame != nullptr && !frame->IsBeingDeleted()) {
      Global().SysCfg().DefaultFile.clear();
      Global().SysCfg().AutoRun = 0;
      Global().SysCfg().AutoMin = 0;
      frame->StopAndClear();
      frame->Destroy();
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    m_commands.reset();
    wxTheApp->OnExit();
    wxEntryCleanup();
    m_desktop.reset();
  }

  // Exit from the File menu; the program ends as it does for a person
  // (the layout, the language and the settings are written).
  void Quit() {
    Command(name_res::ID_APP_EXIT);
    RunUntil([] { return wxGetApp().Frame() == nullptr; });
    m_commands.reset();
    wxTheApp->OnExit();
    wxEntryCleanup();
    m_started = false;
  }

  // Starts the program again as a person does after Quit: this test runs a
  // second time in a child process (SecondRun() holds there) on the same
  // display, desktop, machine and profile. True when that run passed.
  bool RunAgain() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const StepWatch::Step step("the second run of the program");
    setenv("LORVIK_SECOND_RUN", "1", 1);
    const pid_t pid = Spawn({self, filter});
    unsetenv("LORVIK_SECOND_RUN");
    int status = 1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  name_main::CMainFrame& Frame() { return *wxGetApp().Frame(); }
  name_main::CTessmMGlobal& Global() { return wxGetApp().Global(); }
  name_main::CVComDevListCtrl& Ports() { return Frame().PortList(); }

  // The main window on the screen (its largest shown window).
  ShownWindow FrameWindow() {
    ShownWindow frame;
    for (const auto& window : OwnShownWindows()) {
      if (window.width * window.height > frame.width * frame.height) frame = window;
    }
    return frame;
  }

  // Chooses command `id` in the menu bar as a person does with the
  // keyboard: the menu's access key opens it on its first entry, Down moves
  // over the entries that can be chosen (not separators, not disabled
  // ones), Return chooses. Waits until the command has been handled.
  void Command(UINT id) {
    const StepWatch::Step step("choosing command " + std::to_string(id) + " in the menu bar");
    wxTheApp->ProcessIdle();  // the menus' enabled states of now
    wxMenuBar* bar = Frame().GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
      int steps = 0;
      for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
        if (item->GetId() == name_res::WxId(id)) {
          ASSERT_TRUE(Enabled(id)) << id << " cannot be chosen";
          // Under load the menu can open later than the keys that follow
          // its access key; they would go to the port list instead.
          ChooseOnceShown("xdotool windowactivate --sync " + FrameWindow().id + " key alt+" +
                              AccessKey(bar->GetMenuLabel(m)),
                          "", steps, id);
          return;
        }
        if (!item->IsSeparator() && (item->IsSubMenu() || Enabled(SysId(item->GetId())))) ++steps;
      }
    }
    FAIL() << id << " is in no menu";
  }

  // Clicks the toolbar button of command `id` with the mouse. The toolkit
  // does not say where a button is: the mouse moves along the toolbar until
  // the status bar shows the button's prompt, as it does for a person.
  void ClickTool(UINT id) {
    const StepWatch::Step step("clicking the toolbar button of " + std::to_string(id));
    wxToolBar* bar = Frame().GetToolBar();
    ASSERT_NE(bar, nullptr);
    const wxToolBarToolBase* tool = bar->FindById(name_res::WxId(id));
    ASSERT_NE(tool, nullptr) << id << " is not on the toolbar";
    const wxString prompt = tool->GetLongHelp();
    const int y = bar->GetClientSize().y / 2;
    Xdo({"windowactivate", "--sync", FrameWindow().id});
    for (int x = 8; x < bar->GetClientSize().x; x += 12) {
      const wxPoint at = bar->ClientToScreen(wxPoint(x, y));
      Xdo(MoveTo(at));
      for (int i = 0; i < 5; ++i) wxTheApp->Yield(true);
      if (Frame().GetStatusBar()->GetStatusText(0) == prompt) {
        Send({"click", "1"}, id);
        return;
      }
    }
    FAIL() << "no button of the toolbar shows the prompt of " << id;
  }

  // The tray icon's centre on the screen (the only icon of the tray).
  wxPoint TrayIcon() {
    const auto panels = ShownWindows("--classname '^panel$'");
    if (panels.empty()) return wxDefaultPosition;
    const auto& panel = panels.front();
    return {panel.x + panel.width / 2, panel.y + panel.height / 2};
  }

  // Left clicks on the tray icon, `count` of them in a row.
  void ClickTray(int count, const std::function<bool()>& done) {
    const StepWatch::Step step(std::to_string(count) + " click(s) on the tray icon");
    const wxPoint at = TrayIcon();
    ASSERT_NE(at, wxDefaultPosition) << "no tray";
    Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat",
         std::to_string(count), "--delay", "80", "1"},
        done);
  }

  // Opens the tray menu with the right button and chooses entry `steps`
  // (counted among the entries that can be chosen) with the keyboard once
  // the menu is shown. `id` is the entry's command.
  void TrayMenu(int steps, UINT id) {
    const StepWatch::Step step("choosing " + std::to_string(id) + " in the tray menu");
    const wxPoint at = TrayIcon();
    ASSERT_NE(at, wxDefaultPosition) << "no tray";
    RightClickMenu(at, steps, id);
  }

  // Right clicks on row `row` of `list` and chooses entry `steps` of the
  // context menu that opens (counted as for TrayMenu).
  void ListMenu(wxListCtrl& list, long row, int steps, UINT id) {
    const StepWatch::Step step("choosing " + std::to_string(id) + " in a list's context menu");
    wxRect rect;
    ASSERT_TRUE(list.GetItemRect(row, rect)) << "no row " << row;
    const wxPoint at = list.ClientToScreen(wxPoint(rect.x + 12, rect.y + rect.height / 2));
    Xdo({"windowactivate", "--sync", FrameWindow().id});
    RightClickMenu(at, steps, id);
  }

  // Clicks the × of docked pane `name` with the mouse. The caption runs
  // along the top of the pane's window, as wide as it, with its buttons at
  // the right end; the close button is the last of them.
  void ClickPaneClose(const char* name) {
    const StepWatch::Step step(std::string("clicking the close button of pane ") + name);
    const wxAuiPaneInfo& pane = Frame().Aui().GetPane(name);
    ASSERT_TRUE(pane.IsOk() && pane.IsShown() && pane.IsDocked()) << name;
    wxAuiDockArt* art = Frame().Aui().GetArtProvider();
    const int height = art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    const int button = art->GetMetric(wxAUI_DOCKART_PANE_BUTTON_SIZE);
    Xdo({"windowactivate", "--sync", FrameWindow().id});
    // Under load the window may still be taking its place when the first
    // click comes: a person whose click went nowhere clicks again.
    for (int attempt = 0; attempt < 5 && Frame().Aui().GetPane(name).IsShown(); ++attempt) {
      const wxRect window = pane.window->GetRect();
      const wxRect caption(window.x, window.y - height, window.width, height);
      const wxPoint at = pane.window->GetParent()->ClientToScreen(
          wxPoint(caption.GetRight() - button / 2, caption.y + height / 2));
      Xdo(MoveTo(at, {"click", "1"}));
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (Frame().Aui().GetPane(name).IsShown() && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    EXPECT_FALSE(Frame().Aui().GetPane(name).IsShown()) << "the close button of " << name;
  }

  // Right clicks at `at` on the screen and, once a menu is shown, chooses
  // its entry `steps` with the keyboard; waits until command `id` arrived.
  // The pointer leaves the menu first, so no entry it happens to rest on is
  // where the keys start.
  void RightClickMenu(const wxPoint& at, int steps, UINT id) {
    // A context menu opens with no entry chosen: one Down more.
    ChooseOnceShown("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                        " click 3",
                    "mousemove 0 0", steps + 1, id);
  }

  // Runs the xdotool command `open`, waits until a menu is shown, then
  // (after the xdotool actions `first`) presses Down `downs` times and
  // Return; waits until command `id` arrived. The menu is the first window
  // shown that was not shown before (a window that goes meanwhile, such as
  // a closing progress dialog, must not hide it from a count).
  void ChooseOnceShown(const std::string& open, const std::string& first, int downs, UINT id) {
    // A menu just chosen from may still be on screen, and would be counted
    // as the new one; let it go first.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settled) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string shown = "xdotool search --onlyvisible --pid " + std::to_string(getpid());
    std::string script = "before=$(" + shown + "); " + open + "; until " + shown +
                         " | grep -qvxF \"$before\"; do sleep 0.05; done; xdotool " + first +
                         " key --delay 80";
    for (int i = 0; i < downs; ++i) script += " Down";
    script += " Return";
    const int before = Received(id);
    RunWhilePumping({"sh", "-c", script}, [&] { return Received(id) > before; });
  }

  // The number of times the program received command `id`.
  int Received(UINT id) { return m_commands->Count(name_res::WxId(id)); }

  // The enabled and checked state the update-UI handler computes.
  // (A command whose handler says nothing about it is enabled.)
  bool Enabled(UINT id) {
    const wxUpdateUIEvent event = UpdateUi(id);
    return !event.GetSetEnabled() || event.GetEnabled();
  }
  bool Checked(UINT id) { return UpdateUi(id).GetChecked(); }
  // The check mark the menu item of `id` shows when its menu opens (the
  // toolkit brings the menu up to date then).
  bool MenuChecked(UINT id) {
    wxMenu* menu = nullptr;
    wxMenuItem* item = Frame().GetMenuBar()->FindItem(name_res::WxId(id), &menu);
    if (item == nullptr) return false;
    menu->UpdateUI(&Frame());
    return item->IsCheckable() && item->IsChecked();
  }

  std::vector<std::string> LogLines() {
    auto& list = Frame().OutputBar().List();
    std::vector<std::string> lines;
    for (long i = 0; i < list.GetItemCount(); ++i) lines.push_back(list.GetItemText(i).utf8_string());
    return lines;
  }
  // The log line's text after its time prefix.
  static std::string WithoutTime(const std::string& line) {
    return line.size() > 9 ? line.substr(9) : line;
  }

  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    for (long i = 0; i < Ports().GetItemCount(); ++i) {
      texts.push_back(Ports().GetItemText(i, column).utf8_string());
    }
    return texts;
  }

  // Lets the event loop run until `done` holds; fails after 20 s.
  void RunUntil(const std::function<bool()>& done) {
    const StepWatch::Step step("waiting for the program");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "condition not met within 20 s";
      wxTheApp->Yield(true);
      wxTheApp->ProcessPendingEvents();
      std::this_thread::yield();
    }
  }

 private:
  static UINT SysId(int id) { return name_res::SysId(id); }

  // The access key of a menu title ("文件(&F)", "&File": "f").
  static std::string AccessKey(const wxString& label) {
    const int at = label.Find('&');
    return at == wxNOT_FOUND ? std::string() : label.Mid(static_cast<size_t>(at) + 1, 1).Lower().utf8_string();
  }

  // Sends the xdotool input and waits until command `id` has arrived.
  void Send(const std::vector<std::string>& args, UINT id) {
    const int before = Received(id);
    Xdo(args, [&] { return Received(id) > before; });
  }

  wxUpdateUIEvent UpdateUi(UINT id) {
    wxUpdateUIEvent event(name_res::WxId(id));
    event.SetEventObject(&Frame());
    Frame().ProcessWindowEvent(event);
    return event;
  }

  std::unique_ptr<Desktop> m_desktop;
  std::unique_ptr<CommandLog> m_commands;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
  int m_argc = 0;
  bool m_started = false;
};

}  // namespace manager_test
