// The main frame: start-up rules, service start and stop, the save
// question, save as, pending files.
#include "app_fixture.h"

#include <wx/filedlg.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <testing/modal_operators.h>
#include <share/dlg_gen_progress.h>

#include "main/profile.h"
#include "main/startup_rules.h"

#include <fstream>

// Tests the main frame through the application fixture, plus a few free helpers that are checked
// without it. Plain TEST cases call the start-up and naming helpers directly. TEST_F cases start
// the app, with or without a file argument, usually call OnStartupTimer by hand to run the
// start-up work, and then drive commands, timers and hand-overs. Global() holds the state under
// test: the system settings, the loaded configuration and the pending file list. The title, the
// command enablement, the tray icon and the log lines show the outcome, and wxTEST_DIALOG answers
// the modal questions so the tests run unattended.
wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;

// Two mapped ports used by most tests. As the checks below rely on, the first field is the COM
// number and the second is the device type.
const std::vector<Mapping> kEchoPorts = {{5, 2, 0, 0, "echo five"}, {6, 2, 0, 1, "echo six"}};

// Spaces, tabs and newlines go at both ends while inner spaces stay. An all-blank value becomes
// empty, which start-up treats as no default file.
TEST(StartupRules, TrimmedDropsBlanksAtBothEnds) {
  EXPECT_EQ(name_main::Trimmed("  \t "), "");
  EXPECT_EQ(name_main::Trimmed(" a b.lorvk\n"), "a b.lorvk");
}

// Text built by OpenCommandText parses back to the same path, spaces included. Any other command,
// or an empty path, parses to the empty string.
TEST(HandOverText, OpenCommandRoundTrip) {
  EXPECT_EQ(name_main::OpenCommandFile(name_main::OpenCommandText("/x/y z.lorvk")), "/x/y z.lorvk");
  EXPECT_EQ(name_main::OpenCommandFile("[print(\"a\")]"), "");
  EXPECT_EQ(name_main::OpenCommandFile("[open(\"\")]"), "");
}

using MainFrame = ManagerApp;

TEST_F(MainFrame, NoConfigurationEnablesOnlyWhatActsWithout) {
  Start();
  Frame().OnStartupTimer();
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik");
  for (UINT id : {ID_START_SERVICE, ID_STOP_SERVICE, ID_SAVE_CONFIG, ID_SAVE_CONFIG_AS,
                  ID_CHANGE_CONFIG, ID_DELETE_DEVICE}) {
    // With no configuration, every command that needs one is disabled.
    EXPECT_FALSE(Enabled(id)) << id;
  }
  for (UINT id : {ID_NEW_CONFIG, ID_OPEN_CONFIG, ID_SYS_SETTINGS, ID_APP_ABOUT, ID_APP_EXIT}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  EXPECT_TRUE(Checked(ID_INFO_BAR));
  // No tray under Xvfb: the retry timer runs.
  EXPECT_FALSE(Frame().TrayCreated());
  EXPECT_TRUE(Frame().TimerRunning(name_main::CMainFrame::kTrayRetryTimerId));
  // While tray creation keeps failing, the retry handler must leave its timer running for another
  // attempt.
  Frame().OnTrayRetryTimer();
  EXPECT_TRUE(Frame().TimerRunning(name_main::CMainFrame::kTrayRetryTimerId));
}

TEST_F(MainFrame, DefaultFileWithAutoRunOpensThenStarts) {
  const std::string path = WriteConfig("default.lorvk", kEchoPorts);
  Start();
  // The blanks around the path show that the default file is trimmed before it is opened.
  Global().SysCfg().DefaultFile = "  " + path + " ";
  Global().SysCfg().AutoRun = 1;
  Frame().OnStartupTimer();
  ASSERT_NE(Global().Cfg(), nullptr);
  EXPECT_EQ(Global().Cfg()->GetPath(), path);
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik - " + path);
  EXPECT_EQ(Ports().GetItemCount(), 2);
  // AutoRun does not start the service at once: it arms the auto-run timer, and only that timer's
  // handler starts the service.
  EXPECT_FALSE(Global().Cfg()->IsServiceRunning());
  ASSERT_TRUE(Frame().TimerRunning(name_main::CMainFrame::kAutoRunTimerId));
  Frame().OnAutoRunTimer();
  EXPECT_TRUE(Global().Cfg()->IsServiceRunning());
}

TEST_F(MainFrame, FileArgumentIsOpenedNotStarted) {
  const std::string path = WriteConfig("argument.lorvk", kEchoPorts);
  const std::string other = WriteConfig("default.lorvk", {{7, 2, 0, 0, ""}});
  // A file given on the command line wins over the default file and also suppresses AutoRun. It
  // becomes the only recent file.
  Start({path});
  Global().SysCfg().DefaultFile = other;
  Global().SysCfg().AutoRun = 1;
  Frame().OnStartupTimer();
  ASSERT_NE(Global().Cfg(), nullptr);
  EXPECT_EQ(Global().Cfg()->GetPath(), path);
  EXPECT_FALSE(Frame().TimerRunning(name_main::CMainFrame::kAutoRunTimerId));
  EXPECT_EQ(WithoutTime(LogLines().back()), "装载配置(" + path + ")成功");
  EXPECT_EQ(name_main::CProfile::RecentFiles(), std::vector<std::string>{path});
}

TEST_F(MainFrame, BlankDefaultFileOpensNothing) {
  Start();
  // A blank-only default file with AutoRun set opens nothing, and no timer is armed because there
  // is nothing to start.
  Global().SysCfg().DefaultFile = " \t ";
  Global().SysCfg().AutoRun = 1;
  Frame().OnStartupTimer();
  EXPECT_EQ(Global().Cfg(), nullptr);
  EXPECT_FALSE(Frame().TimerRunning(name_main::CMainFrame::kAutoRunTimerId));
}

TEST_F(MainFrame, StartAndStopChangeTrayCommandsAndLog) {
  const std::string path = WriteConfig("service.lorvk", kEchoPorts);
  Start({path});
  Frame().OnStartupTimer();
  EXPECT_TRUE(Enabled(ID_START_SERVICE));
  EXPECT_FALSE(Enabled(ID_STOP_SERVICE));
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);

  Command(ID_START_SERVICE);
  EXPECT_TRUE(Global().Cfg()->IsServiceRunning());
  EXPECT_EQ(Frame().TrayIconId(), IDI_RUNNING);
  EXPECT_EQ(Frame().TrayTipId(), IDS_TRAY_RUNNING);
  EXPECT_TRUE(Ports().CounterRefreshRunning());
  EXPECT_FALSE(Enabled(ID_START_SERVICE));
  // While the service runs, the configuration cannot be changed, but saving stays enabled.
  EXPECT_FALSE(Enabled(ID_CHANGE_CONFIG));
  EXPECT_TRUE(Enabled(ID_STOP_SERVICE));
  EXPECT_TRUE(Enabled(ID_SAVE_CONFIG));
  // The start line, then how outside programs reach each port and the buses.
  const std::vector<std::string> lines = LogLines();
  // The last five lines are, in order: the start line, COM5, COM6, socketcand and SLCAN. For com 5
  // the index is size-9+5 = size-4, and for com 6 it is size-3.
  ASSERT_GE(lines.size(), 5u);
  const std::string dev = std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/dev/";
  EXPECT_EQ(WithoutTime(lines[lines.size() - 5]), "服务启动成功");
  // (The address depends on whether another test machine holds the port
  // number; the headless test checks it.)
  for (const int com : {5, 6}) {
    const std::string name = "COM" + std::to_string(com);
    const std::string& line = lines[lines.size() - 9 + static_cast<size_t>(com)];
    EXPECT_TRUE(WithoutTime(line).starts_with(name + "：终端 " + dev + name + "，RFC 2217 "))
        << line;
  }
  std::string address;
  // The address is read from the machine directory instead of being fixed, for the reason the
  // comment above gives.
  std::ifstream(std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/socketcand.address") >> address;
  EXPECT_EQ(WithoutTime(lines[lines.size() - 2]),
            "socketcand 服务器 " + address + "，总线 can0, can1, can2, can3");
  EXPECT_EQ(WithoutTime(lines.back()), "SLCAN 设备 can0 " + dev + "can0, can1 " + dev +
                                           "can1, can2 " + dev + "can2, can3 " + dev + "can3");

  Command(ID_STOP_SERVICE);
  EXPECT_FALSE(Global().Cfg()->IsServiceRunning());
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);
  EXPECT_EQ(Frame().TrayTipId(), IDS_TRAY_STOPPED);
  EXPECT_FALSE(Ports().CounterRefreshRunning());
  EXPECT_TRUE(Enabled(ID_START_SERVICE));
  EXPECT_EQ(WithoutTime(LogLines().back()), "服务已停止");
}

TEST_F(MainFrame, FailedStartLogsFailureAndKeepsTray) {
  // No CAN library back end has device type 7: the service cannot start.
  const std::string path = WriteConfig("bad.lorvk", {{5, 7, 0, 0, ""}});
  Start({path});
  Frame().OnStartupTimer();
  Command(ID_START_SERVICE);
  EXPECT_FALSE(Global().Cfg()->IsServiceRunning());
  EXPECT_EQ(Frame().TrayIconId(), IDI_STOPPED);
  EXPECT_FALSE(Ports().CounterRefreshRunning());
  EXPECT_EQ(WithoutTime(LogLines().back()), "服务启动失败");
}

TEST_F(MainFrame, SaveQuestionOnExitAnswers) {
  const std::string path = WriteConfig("exit.lorvk", kEchoPorts);
  Start({path});
  Frame().OnStartupTimer();
  Command(ID_START_SERVICE);
  // The configuration is modified while the service runs, so closing the frame must ask whether to
  // save.
  Global().Cfg()->SetModified(1);
  {
    // Cancel stops the close, so the frame is not queued for deletion. The service is nevertheless
    // found stopped afterwards, and the modification remains.
    wxTEST_DIALOG(Frame().Close(), window_testing::AnswerBox(wxID_CANCEL));
  }
  EXPECT_FALSE(wxPendingDelete.Member(&Frame()));
  EXPECT_FALSE(Global().Cfg()->IsServiceRunning());
  EXPECT_EQ(Global().Cfg()->IsModified(), 1);
  {
    // Yes saves and closes: the frame goes onto wxPendingDelete, the layout perspective reaches
    // the profile and the save is logged.
    wxTEST_DIALOG(Frame().Close(), window_testing::AnswerBox(wxID_YES));
  }
  EXPECT_TRUE(wxPendingDelete.Member(&Frame()));
  EXPECT_NE(name_main::CProfile::GetString("NormalLayout", "Perspective"), "");
  EXPECT_EQ(WithoutTime(LogLines().back()), "保存配置(" + path + ")成功");
}

TEST_F(MainFrame, SaveQuestionNoOnOpenThenOpenAnother) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  const std::string second = WriteConfig("second.lorvk", {{7, 2, 0, 0, "seven"}});
  Start({first});
  Frame().OnStartupTimer();
  Global().Cfg()->SetModified(1);
  {
    // No discards the changes and goes on to the file picker; cancelling the picker keeps the
    // first file. OpenConfig then opens the second file directly.
    wxTEST_DIALOG(Command(ID_OPEN_CONFIG), window_testing::AnswerBox(wxID_NO),
                  wxExpectModal<wxFileDialog>(wxString::FromUTF8(second), wxID_CANCEL));
  }
  EXPECT_EQ(Global().Cfg()->GetPath(), first);
  Frame().OpenConfig(second);
  EXPECT_EQ(Global().Cfg()->GetPath(), second);
  EXPECT_EQ(Column(3), std::vector<std::string>{"COM7"});
  EXPECT_EQ(WithoutTime(LogLines().back()), "装载配置(" + second + ")成功");
}

TEST_F(MainFrame, SaveQuestionCancelOnNewKeepsConfiguration) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  Start({first});
  Frame().OnStartupTimer();
  Global().Cfg()->SetModified(1);
  {
    // Cancelling the save question stops New before it reaches any picker, so both ports are still
    // listed.
    wxTEST_DIALOG(Command(ID_NEW_CONFIG), window_testing::AnswerBox(wxID_CANCEL));
  }
  EXPECT_EQ(Global().Cfg()->GetPath(), first);
  EXPECT_EQ(Ports().GetItemCount(), 2);
}

// A name without an extension gains .lorvk, any typed extension is kept, and an empty name stays
// empty.
TEST(SaveName, TypedNameWithoutExtensionGetsLorvk) {
  EXPECT_EQ(name_main::WithLorvkExtension("/a/copy"), "/a/copy.lorvk");
  EXPECT_EQ(name_main::WithLorvkExtension("/a/copy.lorvk"), "/a/copy.lorvk");
  EXPECT_EQ(name_main::WithLorvkExtension("/a/copy.txt"), "/a/copy.txt");
  EXPECT_EQ(name_main::WithLorvkExtension(""), "");
}

TEST_F(MainFrame, SaveAsBindsTheNewPathAndLogs) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  Start({first});
  Frame().OnStartupTimer();
  const std::string copy = std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/copy.lorvk";
  Frame().SaveConfigAs(copy);
  EXPECT_EQ(Global().Cfg()->GetPath(), copy);
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Lorvik - " + copy);
  EXPECT_EQ(WithoutTime(LogLines().back()), "保存配置(" + copy + ")成功");
}

TEST_F(MainFrame, SaveAsIntoMissingFolderKeepsOldPathAndSaysSo) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  Start({first});
  Frame().OnStartupTimer();
  const std::string bad = std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/none/copy.lorvk";
  {
    // Saving into a folder that does not exist raises a message box, answered here. The old path
    // stays, and the failure is logged under the attempted path.
    wxTEST_DIALOG(Frame().SaveConfigAs(bad), window_testing::AnswerBox(wxID_OK));
  }
  EXPECT_EQ(Global().Cfg()->GetPath(), first);
  EXPECT_EQ(WithoutTime(LogLines().back()), "保存配置(" + bad + ")失败");
}

TEST_F(MainFrame, OnlyFirstPendingFileIsOpened) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  const std::string second = WriteConfig("second.lorvk", {{7, 2, 0, 0, ""}});
  Start();
  // Of two pending files, start-up opens only the first and empties the whole list, so the second
  // is dropped, not queued.
  Global().PendingFiles() = {first, second};
  Frame().OnStartupTimer();
  EXPECT_EQ(Global().Cfg()->GetPath(), first);
  EXPECT_TRUE(Global().PendingFiles().empty());
}

TEST_F(MainFrame, CancelledHandOverLeavesNoFileForLater) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  const std::string second = WriteConfig("second.lorvk", {{7, 2, 0, 0, ""}});
  // (On ports that exist already: no installation.)
  const std::string third = WriteConfig("third.lorvk", {{6, 2, 0, 0, ""}});
  Start({first});
  Frame().OnStartupTimer();
  Global().Cfg()->SetModified(1);
  {
    // The hand-over meets the save question. Cancel keeps the first file, and the handed file must
    // not stay pending to be opened later.
    wxTEST_DIALOG(wxGetApp().OnHandOver(name_main::OpenCommandText(second)),
                  window_testing::AnswerBox(wxID_CANCEL));
  }
  EXPECT_EQ(Global().Cfg()->GetPath(), first);
  EXPECT_TRUE(Global().PendingFiles().empty());
  {
    wxTEST_DIALOG(wxGetApp().OnHandOver(name_main::OpenCommandText(third)),
                  window_testing::AnswerBox(wxID_NO));
  }
  EXPECT_EQ(Global().Cfg()->GetPath(), third);
}

TEST_F(MainFrame, HandOverIsDroppedWhileModalDialogIsOpen) {
  const std::string first = WriteConfig("first.lorvk", kEchoPorts);
  Start();
  Frame().OnStartupTimer();
  // A 520-character text is no open command, so OnHandOver returns false. While the frame is
  // disabled, as under a modal dialog, a valid command returns true but opens nothing.
  EXPECT_FALSE(wxGetApp().OnHandOver(std::string(520, 'x')));
  Frame().Disable();
  EXPECT_TRUE(wxGetApp().OnHandOver(name_main::OpenCommandText(first)));
  EXPECT_EQ(Global().Cfg(), nullptr);
  Frame().Enable();
  EXPECT_TRUE(wxGetApp().OnHandOver(name_main::OpenCommandText(first)));
  ASSERT_NE(Global().Cfg(), nullptr);
  EXPECT_EQ(Global().Cfg()->GetPath(), first);
}

TEST_F(MainFrame, SecondCopyHandsItsFileToTheRunningOne) {
  const std::string path = WriteConfig("handed.lorvk", kEchoPorts);
  Start();
  Frame().OnStartupTimer();
  bool ended = false;
  // Runs the built program again with a file argument. RunUntil keeps the event loop turning until
  // that process ends, and the checks then find the file loaded in this running copy.
  wxProcess second;
  second.Bind(wxEVT_END_PROCESS, [&](wxProcessEvent&) { ended = true; });
  const wxString command = "./Lorvik " + wxString::FromUTF8(path);
  ASSERT_NE(wxExecute(command, wxEXEC_ASYNC, &second), 0);
  RunUntil([&] { return ended; });
  ASSERT_NE(Global().Cfg(), nullptr);
  EXPECT_EQ(Global().Cfg()->GetPath(), path);
  EXPECT_EQ(Ports().GetItemCount(), 2);
}

}  // namespace
}  // namespace manager_test
