// The main window as a person uses it, with the mouse and the keyboard on a
// desktop with a window manager and, where it matters, a tray: every menu
// and toolbar command, the bars shown and hidden, the tray's clicks and
// menu, files handed over while hidden, the lock key panes, and the texts of
// message boxes and file dialogs.
#include "app_fixture.h"

#include <wx/process.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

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

TEST_F(Desk, EveryToolbarButtonActs) {
  const std::string path = WriteConfig("tools.lorvk", kEchoPorts);
  StartOn(path);
  ClickTool(ID_START_SERVICE);
  EXPECT_TRUE(Running());
  ClickTool(ID_STOP_SERVICE);
  EXPECT_FALSE(Running());
  EXPECT_EQ(LastLine(), "服务已停止");
  Global().Cfg()->SetModified(1);
  wxTEST_DIALOG(ClickTool(ID_SAVE_CONFIG), AnswerBox(wxID_YES));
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
  wxProcess copy;
  copy.Bind(wxEVT_END_PROCESS, [&](wxProcessEvent&) { ended = true; });
  ASSERT_NE(wxExecute("./Lorvik " + wxString::FromUTF8(second), wxEXEC_ASYNC, &copy), 0);
  RunUntil([&] { return ended && Global().Cfg()->GetPath() == second; });
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(WithoutTime(lines[lines.size() - 2]), "服务已停止");
  EXPECT_EQ(WithoutTime(lines.back()), "装载配置(" + second + ")成功");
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
  } cases[] = {{ID_LANG_CHINESE, 2052, "警告", "是(&Y)", "取消"},
               {ID_LANG_ENGLISH, 1033, "Warning", "&Yes", "Cancel"}};
  for (const auto& c : cases) {
    if (wxGetApp().LanguageId() != c.language) {
      Command(c.command);
      RunUntil([&] { return wxGetApp().LanguageId() == c.language; });
    }
    Global().Cfg()->SetModified(1);
    wxTEST_DIALOG(Command(ID_SAVE_CONFIG), AnswerBox(wxID_CANCEL, [&](wxGenericMessageDialog& box) {
                    EXPECT_EQ(box.GetTitle().utf8_string(), c.title);
                    EXPECT_EQ(box.GetYesLabel().utf8_string(), c.yes);
                    EXPECT_EQ(box.GetCancelLabel().utf8_string(), c.cancel);
                    EXPECT_TRUE(box.GetMessageDialogStyle() & wxICON_QUESTION);
                  }));
  }
}

}  // namespace
}  // namespace manager_test
