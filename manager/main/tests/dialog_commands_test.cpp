// The frame's dialog commands: the about box, the system settings (OK and
// Cancel), the configuration dialog of a loaded and of a new
// configuration (New cancelled in it), files that are no configuration,
// and the updater, which is absent here and has no visible
// effect.
#include "app_fixture.h"

#include <about/about_dlg.h>
#include <wx/choice.h>
#include <wx/filedlg.h>

#include <fstream>
#include <iterator>

#include <config/cfg_dlg.h>
#include <res/dialog_ids.h>
#include <share/base_list_ctrl.h>
#include <sysconfig/sys_cfg_dlg.h>
#include <testing/modal_operators.h>

// Drives the main frame's dialog commands through the application fixture and checks what each
// dialog saw and what state outlasts it. Each test calls Start, sometimes with a file made by
// WriteConfig, then runs a frame command inside wxTEST_DIALOG. Every modal window the command
// opens must be answered there, in the order listed: ChooseFile for a file picker, Operator for a
// named dialog class, AnswerBox for a message box. The answers copy values into locals captured by
// reference, and the checks run after wxTEST_DIALOG returns. Global() exposes the settings and the
// loaded configuration that the commands change.
wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;

// Every use passes a lambda to run on the open dialog of type T, and the code that closes the
// dialog.
template <class T>
using Operator = window_testing::DialogOperator<T>;
using window_testing::ChooseFile;

using DialogCommands = ManagerApp;

TEST_F(DialogCommands, AboutShowsTheAboutBoxWithItsBuildStamp) {
  Start();
  std::string title;
  std::string stamp;
  // The lambda only copies values out, because the dialog exists only while it is modal; the
  // comparisons follow after wxTEST_DIALOG.
  wxTEST_DIALOG(Command(ID_APP_ABOUT), Operator<name_main::CAboutDlg>(
                                           [&](name_main::CAboutDlg& dialog) {
                                             title = dialog.GetTitle().utf8_string();
                                             stamp = dialog.GetItemText(IDC_ABOUT_BUILD);
                                           },
                                           wxID_OK));
  EXPECT_EQ(title, "关于 虚拟串口服务器(for CAN)");
  // rfind at position 0 is a starts-with test: it gives 0 only when the stamp begins with the
  // prefix, so any remainder passes.
  EXPECT_EQ(stamp.rfind("Build 20", 0), 0u) << stamp;
}

TEST_F(DialogCommands, SettingsOkTakesTheDialogsValuesCancelKeepsThem) {
  Start();
  auto& settings = Global().SysCfg();
  // Known starting values let the Cancel run show that nothing leaked, and let the OK run show
  // exactly which fields moved: AutoRun goes from 0 to 1 and DefaultFile becomes empty, while
  // AutoMin stays 0.
  settings.AutoRun = 0;
  settings.AutoMin = 0;
  settings.DefaultFile = "/old.lorvk";
  // Shared by both runs: it first checks that the dialog was filled from the settings, then edits
  // the auto-run box and clears the default file.
  const auto change = [](name_sysconfig::CSysCfgDlg& dialog) {
    EXPECT_EQ(dialog.GetItemText(IDC_SYS_DEFAULT_FILE), "/old.lorvk");
    dialog.SetCheck(IDC_SYS_AUTO_RUN, 1);
    dialog.SetItemText(IDC_SYS_DEFAULT_FILE, "");
  };
  wxTEST_DIALOG(Command(ID_SYS_SETTINGS),
                Operator<name_sysconfig::CSysCfgDlg>(change, wxID_CANCEL));
  EXPECT_EQ(settings.AutoRun, 0);
  EXPECT_EQ(settings.DefaultFile, "/old.lorvk");
  wxTEST_DIALOG(Command(ID_SYS_SETTINGS),
                Operator<name_sysconfig::CSysCfgDlg>(
                    [&](name_sysconfig::CSysCfgDlg& dialog) {
                      change(dialog);
                      // The fields are copied before the dialog ends with OK, so the checks below
                      // test the dialog's transfer into the settings.
                      dialog.ApplyFields();
                    },
                    wxID_OK));
  EXPECT_EQ(settings.AutoRun, 1);
  EXPECT_EQ(settings.AutoMin, 0);
  EXPECT_EQ(settings.DefaultFile, "");
}

TEST_F(DialogCommands, ChangeOpensTheConfigurationDialogOnTheLoadedConfiguration) {
  // Two mapped ports, so the dialog's list should show two rows. OnStartupTimer loads the file
  // argument, and row 1 picks the second port, whose description the dialog then shows.
  Start({WriteConfig("change.lorvk", {{5, 2, 0, 0, "echo five"}, {6, 2, 0, 1, "echo six"}})});
  Frame().OnStartupTimer();
  Ports().SelectItem(1);
  long rows = -1;
  std::string desc;
  wxTEST_DIALOG(Command(ID_CHANGE_CONFIG),
                Operator<name_config::CCfgDlg>(
                    [&](name_config::CCfgDlg& dialog) {
                      rows = dialog.MappedList()->GetItemCount();
                      desc = dialog.GetItemText(IDC_CFG_DESC);
                      // ApplySettings writes the chosen baud entry into the loaded configuration,
                      // which then reports itself modified.
                      dialog.Choice(IDC_CFG_BAUD)->SetSelection(2);
                      dialog.ApplySettings();
                    },
                    wxID_OK));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(desc, "echo six");
  EXPECT_EQ(Global().Cfg()->Data().CANBaud, 0x001C);
  EXPECT_EQ(Global().Cfg()->IsModified(), 1);
}

TEST_F(DialogCommands, NewAsksForTheFileThenOpensTheConfigurationDialog) {
  Start();
  Frame().OnStartupTimer();
  // Building a std::string from getenv needs LORVIK_MACHINE_DIR to be set; the new file goes into
  // that per-test directory.
  const std::string path = std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/made.lorvk";
  bool empty = false;
  // New shows a file picker first and the configuration dialog second, and the answers must be
  // listed in that same order.
  wxTEST_DIALOG(Command(ID_NEW_CONFIG), ChooseFile(path),
                Operator<name_config::CCfgDlg>(
                    [&](name_config::CCfgDlg& dialog) {
                      empty = dialog.MappedList()->GetItemCount() == 0;
                      dialog.Choice(IDC_CFG_BAUD)->SetSelection(3);
                      dialog.ApplySettings();
                    },
                    wxID_OK));
  ASSERT_NE(Global().Cfg(), nullptr);
  EXPECT_TRUE(empty);
  EXPECT_EQ(Global().Cfg()->GetPath(), path);
  EXPECT_EQ(Global().Cfg()->Data().CANBaud, 0x011C);
  // A new configuration has not been saved yet.
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik - " + path + " *");
  // WithoutTime strips the time stamp so the last log line can be compared exactly.
  EXPECT_EQ(WithoutTime(LogLines().back()), "新建配置(" + path + ")成功");
}

TEST_F(DialogCommands, NewCancelledInItsDialogMakesNoConfigurationAndBringsTheOneBeforeBack) {
  Start();
  Frame().OnStartupTimer();
  const std::string dir = std::getenv("LORVIK_MACHINE_DIR");
  // (Without ports: opening it installs none, so no progress dialog shows.)
  const std::string before = WriteConfig("before.lorvk", {});
  // Used twice, once with nothing loaded and once after before.lorvk is open. Both show that
  // cancelling New creates nothing and leaves the earlier state.
  const auto cancelNew = [&] {
    wxTEST_DIALOG(Command(ID_NEW_CONFIG), ChooseFile(dir + "/new1.lorvk"),
                  Operator<name_config::CCfgDlg>([](name_config::CCfgDlg&) {}, wxID_CANCEL));
  };
  cancelNew();
  EXPECT_EQ(Global().Cfg(), nullptr);
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik");
  wxTEST_DIALOG(Command(ID_OPEN_CONFIG), ChooseFile(before));
  ASSERT_NE(Global().Cfg(), nullptr);
  cancelNew();
  ASSERT_NE(Global().Cfg(), nullptr);
  EXPECT_EQ(Global().Cfg()->GetPath(), before);
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik - " + before);
  // The check is on data as well as the path, so a blank configuration bound to the old path would
  // fail it.
  EXPECT_EQ(Global().Cfg()->Data().CANBaud, 20);
  // Neither the disk nor any log line may mention new1.lorvk, so a cancelled New leaves no trace.
  EXPECT_FALSE(std::filesystem::exists(dir + "/new1.lorvk"));
  for (const auto& line : LogLines()) EXPECT_EQ(line.find("new1.lorvk"), std::string::npos) << line;
}

TEST_F(DialogCommands, AFileThatIsNoConfigurationIsRefusedAndLeftAsItIs) {
  Start();
  Frame().OnStartupTimer();
  const std::string dir = std::getenv("LORVIK_MACHINE_DIR");
  // A valid configuration is opened first, so each refused file can be shown to leave it loaded.
  const std::string before = WriteConfig("kept.lorvk", {});
  wxTEST_DIALOG(Command(ID_OPEN_CONFIG), ChooseFile(before));
  // Both files carry the configuration extension but foreign content: a text line and raw bytes.
  // The second string is built with an explicit length of 7 so that its embedded zero byte is
  // kept.
  const struct {
    const char* name;
    std::string content;
  } others[] = {{"candump.lorvk", "(1700000000.000000) can0 123#DEADBEEF\n"},
                {"random.lorvk", std::string("\x93\x01\xfe\x00\x7fZ\xc3", 7)}};
  for (const auto& other : others) {
    const std::string path = dir + "/" + other.name;
    // Binary mode writes the bytes unchanged, which the byte-for-byte comparison below needs.
    std::ofstream(path, std::ios::binary) << other.content;
    std::string said;
    wxTEST_DIALOG(Command(ID_OPEN_CONFIG), ChooseFile(path),
                  window_testing::AnswerBox(wxID_OK, [&](wxGenericMessageDialog& box) {
                    said = box.GetMessage().utf8_string();
                  }));
    // The message must begin with the path and the refusal; anything after that is allowed.
    EXPECT_EQ(said.rfind(path + " 不是配置文件", 0), 0u) << said;
    EXPECT_EQ(WithoutTime(LogLines().back()), "装载配置(" + path + ")失败");
    EXPECT_EQ(Global().Cfg()->GetPath(), before);
    // Changed and saved afterwards, the configuration goes to its own file.
    Global().Cfg()->SetModified(1);
    Command(ID_SAVE_CONFIG);
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), other.content);
  }
  // An empty file (a new configuration never filled in) opens.
  const std::string empty = dir + "/empty.lorvk";
  // Opening and closing the stream creates a zero-length file, which is accepted, unlike the two
  // files above.
  std::ofstream(empty).close();
  wxTEST_DIALOG(Command(ID_OPEN_CONFIG), ChooseFile(empty));
  EXPECT_EQ(Global().Cfg()->GetPath(), empty);
}

TEST_F(DialogCommands, UpdateWithoutUpdaterHasNoVisibleEffect) {
  Start();
  const size_t windows = wxTopLevelWindows.GetCount();
  const size_t lines = LogLines().size();
  Command(ID_CHECK_UPDATE);
  // Pending events are processed so that any deferred window or log line would exist before the
  // counts are compared.
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
  EXPECT_EQ(LogLines().size(), lines);
  EXPECT_TRUE(Frame().IsShown());
}

}  // namespace
}  // namespace manager_test
