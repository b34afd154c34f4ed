// The main window as a person uses it, with the mouse and the keyboard on a
// desktop with a window manager and, where it matters, a tray: every menu
// and toolbar command, the bars shown and hidden, the tray's clicks and
// menu, files handed over while hidden, the lock key panes, and the texts of
// message boxes and file dialogs.
#include "app_fixture.h"

#include <wx/process.h>
#include <wx/statusbr.h>
#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/toolbar.h>

#include <sstream>

#include <config/cfg_dlg.h>
#include <share/program_folder.h>
#include <testing/modal_operators.h>

#include "main/profile.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;
using window_testing::AnswerBox;
using window_testing::ChooseFile;

const std::vector<Mapping> kEchoPorts = {{5, 2, 0, 0, "echo five"}, {6, 2, 0, 1, "echo six"}};

std::string MachineFile(const std::string& name) {
  return std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/" + name;
}

// Notes the file dialog's title and folder, and cancels it.
class NoteFileDialog : public wxExpectModalBase<wxFileDialog, NoteFileDialog> {
 public:
  NoteFileDialog(std::string& title, std::string& folder) : m_title(&title), m_folder(&folder) {}

 protected:
  int OnInvoked(wxFileDialog* dialog) const override {
    *m_title = dialog->GetMessage().utf8_string();
    *m_folder = dialog->GetDirectory().utf8_string();
    return wxID_CANCEL;
  }

 private:
  std::string* m_title;
  std::string* m_folder;
};

class Desk : public ManagerApp {
 protected:
  // Starts on `path` and waits until the start-up timer has opened it.
  void StartOn(const std::string& path, Desktop::Tray tray = Desktop::Tray::kNone) {
    Start({path}, tray);
    RunUntil([&] { return Global().Cfg() != nullptr; });
    if (tray == Desktop::Tray::kTrayer) {
      RunUntil([&] { return Frame().TrayCreated() && TrayIcon() != wxDefaultPosition; });
    }
  }

  bool Running() { return Global().Cfg() != nullptr && Global().Cfg()->IsServiceRunning() != 0; }
  std::string LastLine() { return WithoutTime(LogLines().back()); }
  bool OnScreen() { return Frame().IsShown() && !Frame().IsIconized(); }

  // A double click on the title bar, which the outer rectangle of a window
  // that is not maximised begins with (the window manager maximises it).
  // Under load the two clicks can come too far apart, or before the window
  // took its place: a person whose double click did nothing tries again.
  void DoubleClickTitle(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 5 && !done(); ++attempt) {
      const wxRect outer = Frame().GetRect();
      Xdo(MoveTo(wxPoint(outer.x + outer.width / 2, outer.y + 8),
                 {"click", "--repeat", "2", "--delay", "80", "1"}));
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!done() && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    EXPECT_TRUE(done()) << "the double click on the title bar";
  }

  // Lets the event loop run for `ms` milliseconds.
  void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    RunUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
};

TEST_F(Desk, ViewMenuHidesAndShowsEachBarWithItsCheckMark) {
  Start();
  const auto pane = [this](const char* name) { return Frame().Aui().GetPane(name).IsShown(); };
  const struct {
    UINT id;
    std::function<bool()> shown;
    bool atStart;
  } bars[] = {
      {ID_VIEW_TOOLBAR, [this] { return Frame().GetToolBar()->IsShown(); }, true},
      {ID_VIEW_STATUS_BAR, [this] { return Frame().GetStatusBar()->IsShown(); }, true},
      {ID_INFO_BAR, [&] { return pane("pane4000"); }, true},
      {ID_TRAFFIC_PANE, [&] { return pane("traffic"); }, false},
  };
  // Each item twice: hidden and shown again, or shown and hidden again.
  for (const auto& bar : bars) {
    bool shown = bar.atStart;
    for (int click = 0; click <= 2; ++click) {
      EXPECT_EQ(bar.shown(), shown) << bar.id << " after " << click << " clicks";
      EXPECT_EQ(MenuChecked(bar.id), shown) << bar.id << " after " << click << " clicks";
      if (click < 2) Command(bar.id);
      shown = !shown;
    }
  }
  // The customisation sheet opens from the same menu.
  wxTEST_DIALOG(Command(ID_CUSTOMIZE), wxExpectAny(wxID_CANCEL));
}

TEST_F(Desk, ClosedPaneAndHiddenBarsComeBackFromTheMenuAfterRestart) {
  const auto pane = [this]() -> const wxAuiPaneInfo& { return Frame().Aui().GetPane("pane4000"); };
  const struct {
    UINT id;
    std::function<bool()> shown;
  } bars[] = {
      {ID_VIEW_TOOLBAR, [this] { return Frame().GetToolBar()->IsShown(); }},
      {ID_VIEW_STATUS_BAR, [this] { return Frame().GetStatusBar()->IsShown(); }},
  };
  if (!SecondRun()) {
    Start();
    // The pane's × closes it as the View item does, and the item's check
    // mark follows; the View item brings it back.
    ClickPaneClose("pane4000");
    EXPECT_FALSE(MenuChecked(ID_INFO_BAR));
    Command(ID_INFO_BAR);
    EXPECT_TRUE(pane().IsShown());
    EXPECT_TRUE(MenuChecked(ID_INFO_BAR));
    ClickPaneClose("pane4000");
    for (const auto& bar : bars) Command(bar.id);
    Quit();
    EXPECT_TRUE(RunAgain()) << "the second run failed (its output is above)";
    return;
  }
  // Closed or hidden when the program ended, they are so at this start, and
  // the menu still brings each back; the pane with its title and icon.
  Start();
  EXPECT_FALSE(pane().IsShown());
  EXPECT_FALSE(MenuChecked(ID_INFO_BAR));
  Command(ID_INFO_BAR);
  EXPECT_TRUE(pane().IsShown());
  EXPECT_TRUE(MenuChecked(ID_INFO_BAR));
  EXPECT_TRUE(pane().icon.IsOk());
  EXPECT_EQ(pane().caption.utf8_string(), "信息输出");
  for (const auto& bar : bars) {
    EXPECT_FALSE(bar.shown()) << bar.id;
    EXPECT_FALSE(MenuChecked(bar.id)) << bar.id;
    Command(bar.id);
    EXPECT_TRUE(bar.shown()) << bar.id;
    EXPECT_TRUE(MenuChecked(bar.id)) << bar.id;
  }
}

TEST_F(Desk, TheWindowComesBackAsLargeAsAPersonMadeIt) {
  if (!SecondRun()) {
    Start();
    Xdo({"windowsize", "--sync", FrameWindow().id, "900", "620"});
    Pump(300);
    setenv("LORVIK_TEST_SIZE", wxString::Format("%d %d", Frame().GetSize().x, Frame().GetSize().y).c_str(), 1);
    Quit();
    EXPECT_TRUE(RunAgain()) << "the second run failed (its output is above)";
    return;
  }
  Start();
  wxSize size;
  std::istringstream(std::getenv("LORVIK_TEST_SIZE")) >> size.x >> size.y;
  RunUntil([&] { return Frame().GetSize() == size; });
}

TEST_F(Desk, AMaximisedWindowComesBackMaximised) {
  if (!SecondRun()) {
    Start();
    DoubleClickTitle([&] { return Frame().IsMaximized(); });
    Pump(300);
    Quit();
    EXPECT_TRUE(RunAgain()) << "the second run failed (its output is above)";
    return;
  }
  Start();
  RunUntil([&] { return Frame().IsMaximized(); });
}

TEST_F(Desk, AWindowMadeSmallerKeepsAFewRowsOfThePortListAboveThePanes) {
  Start();
  Command(ID_TRAFFIC_PANE);
  const std::string window = FrameWindow().id;
  Xdo({"windowsize", "--sync", window, "900", "900"});
  Pump(300);
  Xdo({"windowsize", "--sync", window, "900", "560"});
  Pump(300);
  // The port list shows its header and four rows.
  EXPECT_TRUE(Frame().Aui().GetPane("traffic").IsShown());
  EXPECT_GE(Ports().GetSize().y, Frame().GetCharHeight() * 3 / 2 * 5 - 4);
}

TEST_F(Desk, EveryToolbarButtonActs) {
  const std::string path = WriteConfig("tools.lorvk", kEchoPorts);
  StartOn(path);
  ClickTool(ID_START_SERVICE);
  EXPECT_TRUE(Running());
  ClickTool(ID_STOP_SERVICE);
  EXPECT_FALSE(Running());
  EXPECT_EQ(LastLine(), "服务已停止");
  Global().Cfg()->SetModified(1);
  ClickTool(ID_SAVE_CONFIG);  // saves without asking
  EXPECT_EQ(Global().Cfg()->IsModified(), 0);
  EXPECT_EQ(LastLine(), "保存配置(" + path + ")成功");
  // Both file dialogs have their title and start in the file's folder.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  for (const auto& [id, title] : {std::pair{ID_OPEN_CONFIG, "打开配置文件"},
                                  std::pair{ID_NEW_CONFIG, "保存配置文件"}}) {
    std::string shownTitle, shownFolder;
    wxTEST_DIALOG(ClickTool(id), NoteFileDialog(shownTitle, shownFolder));
    EXPECT_EQ(shownTitle, title);
    EXPECT_EQ(shownFolder, folder);
  }
  wxTEST_DIALOG(ClickTool(ID_CHANGE_CONFIG), wxExpectAny(wxID_CANCEL));
  wxTEST_DIALOG(ClickTool(ID_SYS_SETTINGS), wxExpectAny(wxID_CANCEL));
  wxTEST_DIALOG(ClickTool(ID_APP_ABOUT), wxExpectAny(wxID_OK));
  EXPECT_EQ(Global().Cfg()->GetPath(), path);
}

TEST_F(Desk, FileMenuSavesAsReopensARecentFileAndExits) {
  // A relative path enters the recent list by its full path only.
  const std::string path = WriteConfig("menu.lorvk", kEchoPorts);
  StartOn(std::filesystem::relative(path).string());
  EXPECT_EQ(Global().Cfg()->GetPath(), path);
  EXPECT_EQ(name_main::CProfile::RecentFiles(), std::vector<std::string>{path});

  // Save As has its title and starts in the file's folder.
  std::string title, folder;
  wxTEST_DIALOG(Command(ID_SAVE_CONFIG_AS), NoteFileDialog(title, folder));
  EXPECT_EQ(title, "保存配置文件");
  EXPECT_EQ(folder, std::filesystem::path(path).parent_path().string());
  const std::string copy = MachineFile("copy.lorvk");
  wxTEST_DIALOG(Command(ID_SAVE_CONFIG_AS), ChooseFile(copy));
  EXPECT_EQ(Global().Cfg()->GetPath(), copy);
  EXPECT_EQ(LastLine(), "保存配置(" + copy + ")成功");

  // File ▸ recent files ▸ the second entry (the first file), while the
  // service runs: it is stopped first, as the log and the tray say. The
  // list sits above Exit.
  Command(ID_START_SERVICE);
  ASSERT_TRUE(Running());
  wxMenu* file = Frame().GetMenuBar()->GetMenu(0);
  const auto& items = file->GetMenuItems();
  const auto recent = std::find_if(items.begin(), items.end(),
                                   [](const wxMenuItem* item) { return item->IsSubMenu(); });
  ASSERT_NE(recent, items.end());
  EXPECT_EQ((*items.rbegin())->GetId(), WxId(ID_APP_EXIT));
  int steps = 0;
  for (auto it = items.begin(); it != recent; ++it) {
    if (!(*it)->IsSeparator()) ++steps;
  }
  std::vector<std::string> keys = {"windowactivate", "--sync", FrameWindow().id, "key",
                                   "--delay", "80", "alt+f"};
  keys.insert(keys.end(), static_cast<size_t>(steps), "Down");
  keys.insert(keys.end(), {"Right", "Down", "Return"});
  Xdo(keys, [&] { return Global().Cfg()->GetPath() == path; });
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(WithoutTime(lines[lines.size() - 2]), "服务已停止");
  EXPECT_EQ(WithoutTime(lines.back()), "装载配置(" + path + ")成功");
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);
  EXPECT_EQ(Frame().TrayTipId(), IDS_TRAY_STOPPED);

  Command(ID_APP_EXIT);
  RunUntil([] { return wxGetApp().Frame() == nullptr; });
}

TEST_F(Desk, ServiceAndHelpMenus) {
  setenv("BROWSER", "false", 1);  // no program shows the guide
  const std::string path = WriteConfig("service.lorvk", kEchoPorts);
  StartOn(path);
  Command(ID_START_SERVICE);
  EXPECT_TRUE(Running());
  Command(ID_STOP_SERVICE);
  EXPECT_FALSE(Running());
  Ports().SelectItem(0);
  Command(ID_DELETE_DEVICE);
  EXPECT_EQ(Ports().GetItemCount(), 1);
  wxTEST_DIALOG(Command(ID_CHANGE_CONFIG), wxExpectAny(wxID_CANCEL));
  wxTEST_DIALOG(Command(ID_SYS_SETTINGS), wxExpectAny(wxID_CANCEL));
  wxTEST_DIALOG(Command(ID_APP_ABOUT), wxExpectAny(wxID_OK));
  Command(ID_HELP_USE);
  const std::string guide = name_share::GetProgramFolder() + "Help_cn.html";
  RunUntil([&] { return LastLine() == "打开使用帮助(" + guide + ")失败"; });
}

TEST_F(Desk, StartWarnsOfEachMappedPortWithoutAPortDevice) {
  // COM5 has its port device; 2049 and 3000 are past the highest port, and
  // COM9 was never installed.
  const std::string path = MachineFile("far.lorvk");
  std::ofstream(path) << "[NetCfg]\nCANBaud=20\n[DevConfig]\nConfig0=5|2|0|0|five\n"
                         "Config1=2049|2|0|1|far\nConfig2=3000|2|0|1|farther\nConfig3=9|2|0|0|nine\n"
                         "Count=4\n[ComCfg]\nInstall=20\n";
  StartOn(path);
  ClickTool(ID_START_SERVICE);
  ASSERT_TRUE(Running());
  std::vector<std::string> warnings;
  for (const auto& line : LogLines()) {
    if (WithoutTime(line).rfind("警告：COM", 0) == 0) warnings.push_back(WithoutTime(line));
  }
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{"警告：COM2049 没有端口设备，它的映射不工作",
                                                "警告：COM3000 没有端口设备，它的映射不工作",
                                                "警告：COM9 没有端口设备，它的映射不工作"}));
}

TEST_F(Desk, PortListContextMenuActsOnTheRow) {
  StartOn(WriteConfig("popup.lorvk", kEchoPorts));
  // Start, stop, change, delete; entries that cannot be chosen are passed over.
  ListMenu(Ports(), 0, 0, ID_START_SERVICE);
  EXPECT_TRUE(Running());
  ListMenu(Ports(), 0, 0, ID_STOP_SERVICE);
  EXPECT_FALSE(Running());
  wxTEST_DIALOG(ListMenu(Ports(), 1, 1, ID_CHANGE_CONFIG), wxExpectAny(wxID_CANCEL));
  ListMenu(Ports(), 1, 2, ID_DELETE_DEVICE);
  EXPECT_EQ(Column(3), std::vector<std::string>{"COM5"});
}

TEST_F(Desk, TrayMenuAndClicks) {
  StartOn(WriteConfig("tray.lorvk", kEchoPorts), Desktop::Tray::kTrayer);
  // The menu: show/hide, start, stop, exit (disabled entries are passed over).
  TrayMenu(0, ID_TRAY_SHOW_HIDE);
  EXPECT_FALSE(Frame().IsShown());
  TrayMenu(0, ID_TRAY_SHOW_HIDE);
  EXPECT_TRUE(OnScreen());
  TrayMenu(1, ID_START_SERVICE);
  EXPECT_TRUE(Running());
  EXPECT_EQ(Frame().TrayIconId(), IDI_RUNNING);
  TrayMenu(1, ID_STOP_SERVICE);
  EXPECT_FALSE(Running());
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);

  // A double click hides the window and it stays hidden; another shows it.
  ClickTray(2, [&] { return !Frame().IsShown(); });
  Pump(1000);
  EXPECT_FALSE(Frame().IsShown());
  ClickTray(2, [&] { return OnScreen(); });
  Pump(1000);
  EXPECT_TRUE(OnScreen());

  // The title bar's minimise puts the window into the tray; one click
  // brings it back.
  const std::string window = FrameWindow().id;
  Xdo({"windowminimize", window}, [&] { return !OnScreen(); });
  ClickTray(1, [&] { return OnScreen(); });

  TrayMenu(2, ID_APP_EXIT);
  RunUntil([] { return wxGetApp().Frame() == nullptr; });
}

TEST_F(Desk, TrayExitCancelledAtTheSaveQuestionLeavesTheServiceShownAsStopped) {
  StartOn(WriteConfig("exit.lorvk", kEchoPorts), Desktop::Tray::kTrayer);
  TrayMenu(1, ID_START_SERVICE);
  ASSERT_TRUE(Running());
  Global().Cfg()->SetModified(1);
  bool asked = false;
  // Running: show/hide, stop, exit.
  wxTEST_DIALOG(
      {
        TrayMenu(2, ID_APP_EXIT);
        RunUntil([&] { return asked; });
      },
      AnswerBox(wxID_CANCEL, [&](wxGenericMessageDialog&) { asked = true; }));
  ASSERT_NE(wxGetApp().Frame(), nullptr);
  EXPECT_FALSE(Running());
  EXPECT_EQ(LastLine(), "服务已停止");
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);
  EXPECT_EQ(Frame().TrayTipId(), IDS_TRAY_STOPPED);
}

TEST_F(Desk, WithoutATrayHidingOnlyMinimises) {
  Start();
  ASSERT_FALSE(Frame().TrayCreated());
  // The title bar's minimise leaves the window where the window manager
  // brings it back from.
  const std::string window = FrameWindow().id;
  Xdo({"windowminimize", window}, [&] { return Frame().IsIconized(); });
  EXPECT_TRUE(Frame().IsShown());
  Xdo({"windowactivate", window}, [&] { return OnScreen(); });
  // The start-up option "hide at start" (read when the program starts)
  // ends the same way.
  Frame().HideToTray();
  EXPECT_TRUE(Frame().IsShown());
}

TEST_F(Desk, FileHandedOverWhileHiddenIsOpenedAfterTheServiceIsStoppedAndShown) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  const std::string second = WriteConfig("second.lorvk", {{7, 2, 0, 0, "seven"}});
  StartOn(first, Desktop::Tray::kTrayer);
  ClickTool(ID_START_SERVICE);
  ASSERT_TRUE(Running());
  TrayMenu(0, ID_TRAY_SHOW_HIDE);
  ASSERT_FALSE(Frame().IsShown());

  bool ended = false;
  int status = -1;
  wxProcess copy;
  copy.Bind(wxEVT_END_PROCESS, [&](wxProcessEvent& event) {
    ended = true;
    status = event.GetExitCode();
  });
  ASSERT_NE(wxExecute("./Lorvik " + wxString::FromUTF8(second), wxEXEC_ASYNC, &copy), 0);
  RunUntil([&] { return ended && Global().Cfg()->GetPath() == second; });
  EXPECT_EQ(status, 0) << "the copy that handed its file over";
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(WithoutTime(lines[lines.size() - 2]), "服务已停止");
  EXPECT_EQ(WithoutTime(lines.back()), "装载配置(" + second + ")成功");
}

TEST_F(Desk, ASecondCopyWithoutAFileSaysSoInABoxAPersonCloses) {
  Start();
  bool ended = false;
  int status = 0;
  wxProcess copy;
  copy.Bind(wxEVT_END_PROCESS, [&](wxProcessEvent& event) {
    ended = true;
    status = event.GetExitCode();
  });
  const long pid = wxExecute("./Lorvik", wxEXEC_ASYNC, &copy);
  ASSERT_NE(pid, 0);
  std::string box;
  RunUntil([&] {
    std::istringstream ids(Output("xdotool search --onlyvisible --pid " + std::to_string(pid)));
    return static_cast<bool>(ids >> box);
  });
  EXPECT_EQ(Output("xdotool getwindowname " + box), "Information\n");
  Xdo({"windowactivate", "--sync", box, "key", "Return"}, [&] { return ended; });
  EXPECT_NE(status, 0) << "a copy that did not start ended as if it had";
}

TEST_F(Desk, KeysStartStopHelpDeleteSaveAndExitAndTheTitleMarksUnsavedChanges) {
  setenv("BROWSER", "false", 1);  // no program shows the guide
  const std::string path = WriteConfig("keys.lorvk", kEchoPorts);
  StartOn(path);
  const auto key = [&](const char* name, const std::function<bool()>& done) {
    Xdo({"windowactivate", "--sync", FrameWindow().id, "key", name}, done);
  };
  key("F5", [&] { return Running(); });
  key("shift+F5", [&] { return !Running(); });
  EXPECT_EQ(LastLine(), "服务已停止");
  key("F1", [&] { return LastLine().rfind("打开使用帮助(", 0) == 0; });
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik - " + path);

  // A row clicked, then Delete: the mapping goes and the title says so.
  wxRect row;
  ASSERT_TRUE(Ports().GetItemRect(0, row));
  Xdo(MoveTo(Ports().ClientToScreen(wxPoint(row.x + 12, row.y + row.height / 2)),
             {"click", "1", "key", "Delete"}),
      [&] { return Ports().GetItemCount() == 1; });
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik - " + path + " *");

  // Ctrl+S saves at once: no question, and the mark goes.
  {
    wxTestingModalHook noDialog(__FILE__, __LINE__);
    key("ctrl+s", [&] { return Global().Cfg()->IsModified() == 0; });
  }
  EXPECT_EQ(LastLine(), "保存配置(" + path + ")成功");
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik - " + path);
  key("ctrl+q", [] { return wxGetApp().Frame() == nullptr; });
}

TEST_F(Desk, TheConfigurationDialogShowsLongDescriptionsWholeAndDeleteRemovesARow) {
  const std::string longest = "demo: virtual CAN bus between the test bench and the car";
  StartOn(WriteConfig("dialog.lorvk", {{5, 2, 0, 0, "five"}, {6, 2, 0, 1, longest}}));
  // While the dialog runs modally (once it stands still on the screen), a
  // person clicks its first row, presses Delete and clicks OK.
  int shownWidth = 0;
  int neededWidth = 0;
  wxPoint placed = wxDefaultPosition;
  bool acted = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<name_config::CCfgDlg*>(window);
      if (acted || dialog == nullptr || !dialog->IsShownOnScreen()) continue;
      if (dialog->GetScreenPosition() != placed) {
        placed = dialog->GetScreenPosition();
        continue;
      }
      acted = true;
      auto* list = dialog->MappedList();
      shownWidth = list->GetColumnWidth(4);
      neededWidth = list->GetTextExtent(wxString::FromUTF8(longest)).x;
      wxRect first;
      list->GetItemRect(0, first);
      const wxPoint row = list->ClientToScreen(wxPoint(first.x + 12, first.y + first.height / 2));
      const wxRect ok = dialog->Item(IDOK)->GetScreenRect();
      Spawn({"xdotool", "mousemove", "--sync", std::to_string(row.x), std::to_string(row.y),
             "click", "1", "key", "Delete", "sleep", "0.3", "mousemove", "--sync",
             std::to_string(ok.x + ok.width / 2), std::to_string(ok.y + ok.height / 2), "click", "1"});
    }
  });
  watch.Start(100);
  Command(ID_CHANGE_CONFIG);
  RunUntil([&] { return Ports().GetItemCount() == 1; });
  watch.Stop();
  EXPECT_GE(shownWidth, neededWidth) << "the description column cuts " << longest;
  EXPECT_EQ(Column(3), std::vector<std::string>{"COM6"});
}

TEST_F(Desk, LockKeyPanesFollowTheKeys) {
  Start();
  const auto pane = [this](int n) { return Frame().GetStatusBar()->GetStatusText(n).utf8_string(); };
  const struct {
    const char* key;
    int pane;
    const char* text;
  } locks[] = {{"Caps_Lock", 1, "CAP"}, {"Num_Lock", 2, "NUM"}};
  for (const auto& lock : locks) {
    EXPECT_EQ(pane(lock.pane), "") << lock.key;
    Xdo({"windowactivate", "--sync", FrameWindow().id, "key", lock.key},
        [&] { return pane(lock.pane) == lock.text; });
    Xdo({"key", lock.key}, [&] { return pane(lock.pane).empty(); });
  }
}

TEST_F(Desk, MessageBoxesSpeakTheLanguageInUse) {
  const std::string path = WriteConfig("box.lorvk", kEchoPorts);
  StartOn(path);
  const struct {
    UINT command;
    WORD language;
    const char* title;
    const char* yes;
    const char* cancel;
  } cases[] = {{ID_LANG_CHINESE, 2052, "Warning", "是(&Y)", "取消"},
               {ID_LANG_ENGLISH, 1033, "Warning", "&Yes", "Cancel"}};
  for (const auto& c : cases) {
    if (wxGetApp().LanguageId() != c.language) {
      Command(c.command);
      RunUntil([&] { return wxGetApp().LanguageId() == c.language; });
    }
    Global().Cfg()->SetModified(1);
    // New asks first whether to save the changes.
    wxTEST_DIALOG(Command(ID_NEW_CONFIG), AnswerBox(wxID_CANCEL, [&](wxGenericMessageDialog& box) {
                    EXPECT_EQ(box.GetTitle().utf8_string(), c.title);
                    EXPECT_EQ(box.GetYesLabel().utf8_string(), c.yes);
                    EXPECT_EQ(box.GetCancelLabel().utf8_string(), c.cancel);
                    EXPECT_TRUE(box.GetMessageDialogStyle() & wxICON_QUESTION);
                  }));
  }
}

}  // namespace
}  // namespace manager_test
