// The system settings dialog: the settings object's edit operation (OK and
// Cancel), the browse button, and a template from a language file that
// moves and relabels a control.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/app.h>

#include <win32/user.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <lang/language.h>
#include <lang/resource_manager_xml.h>
#include <res/dialog_ids.h>
#include <res/resource_manager.h>
#include <testing/modal_operators.h>

#include "sysconfig/sys_cfg_dlg.h"

namespace {

using namespace name_res;
using name_sysconfig::CSysCfg;
using name_sysconfig::CSysCfgDlg;

using Operator = window_testing::DialogOperator<CSysCfgDlg>;
using window_testing::ChooseFile;

class SysCfgDlgTest : public testing::Test {
 protected:
  // Each test starts from AutoOpen 1, AutoRun 0, AutoMin 1 and a path, set in memory only; the
  // file holds them only after Save.
  SysCfgDlgTest() : folder(std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/") {
    cfg = std::make_unique<CSysCfg>(folder);
    cfg->AutoOpen = 1;
    cfg->AutoRun = 0;
    cfg->AutoMin = 1;
    cfg->DefaultFile = "/srv/line.lorvk";
  }
  std::string folder;
  std::unique_ptr<CSysCfg> cfg;
};

TEST_F(SysCfgDlgTest, OkTakesTheBoxesAndThePathAsTyped) {
  // Saving first puts the starting values on disk, so the file check at the end shows that
  // pressing OK did not write anything.
  cfg->Save();
  INT result = 0;
  wxTEST_DIALOG(result = name_sysconfig::EditSysCfg(*cfg, nullptr), Operator([](CSysCfgDlg& d) {
                  EXPECT_EQ(d.GetCheck(IDC_SYS_AUTO_OPEN), 1);
                  EXPECT_EQ(d.GetCheck(IDC_SYS_AUTO_RUN), 0);
                  EXPECT_EQ(d.GetItemText(IDC_SYS_DEFAULT_FILE), "/srv/line.lorvk");
                  d.SetCheck(IDC_SYS_AUTO_OPEN, 0);
                  d.SetCheck(IDC_SYS_AUTO_RUN, 1);
                  d.SetItemText(IDC_SYS_DEFAULT_FILE, "");
                  // The operator fills the copy from the edited controls itself before
                  // wxTEST_DIALOG closes the dialog with wxID_OK.
                  d.ApplyFields();
                }, wxID_OK));
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(cfg->AutoOpen, 0);
  EXPECT_EQ(cfg->AutoRun, 1);
  // AutoMin's box was left alone, so it keeps 1.
  EXPECT_EQ(cfg->AutoMin, 1);
  EXPECT_EQ(cfg->DefaultFile, "");
  // Nothing is written before the program ends.
  const name_sysconfig::CControlSysFile file(folder);
  EXPECT_EQ(file.ReadAutoOpen(), 1);
  EXPECT_EQ(file.ReadDefaultFile(), "/srv/line.lorvk");
}

TEST_F(SysCfgDlgTest, CancelChangesNothing) {
  INT result = 0;
  wxTEST_DIALOG(result = name_sysconfig::EditSysCfg(*cfg, nullptr), Operator([](CSysCfgDlg& d) {
                  // These control changes never reach the copy: ApplyFields runs only for the OK
                  // button, and EditSysCfg copies nothing back on Cancel.
                  d.SetCheck(IDC_SYS_AUTO_OPEN, 0);
                  d.SetCheck(IDC_SYS_AUTO_MIN, 0);
                  d.SetItemText(IDC_SYS_DEFAULT_FILE, "other");
                }, wxID_CANCEL));
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(cfg->AutoOpen, 1);
  EXPECT_EQ(cfg->AutoMin, 1);
  EXPECT_EQ(cfg->DefaultFile, "/srv/line.lorvk");
}

TEST_F(SysCfgDlgTest, BrowsePutsTheChosenPathInTheEditAndCancelLeavesIt) {
  const std::string chosen = folder + "chosen.lorvk";
  // The file must exist because the open dialog is created with wxFD_FILE_MUST_EXIST.
  std::ofstream(chosen) << "[NetCfg]\n";
  CSysCfgDlg dialog({0, 0, 0, "before"}, nullptr);
  // A modeless window gives the controls without a modal loop, so OnBrowse can be called directly.
  ASSERT_TRUE(dialog.CreateModeless());
  wxTEST_DIALOG(dialog.OnBrowse(), wxExpectDismissableModal<wxFileDialog>(wxID_CANCEL));
  EXPECT_EQ(dialog.GetItemText(IDC_SYS_DEFAULT_FILE), "before");
  wxTEST_DIALOG(dialog.OnBrowse(), ChooseFile(chosen));
  EXPECT_EQ(dialog.GetItemText(IDC_SYS_DEFAULT_FILE), chosen);
}

TEST(LanguageFileDialog, ATemplateFromTheFileMovesAndRelabelsAControl) {
  // The template's id 142 is the settings dialog's; it has the auto-open box at another place and
  // with another label, the path edit and OK, but no auto-run box.
  auto language = name_lang::CXTPResourceManagerXMLEx::FromText(R"(<resource>
    <dialog id="142" position="0, 0, 260, 139" fontsize="9" caption="System settings">
      <control class="BUTTON" id="1018" style="3" position="40, 30, 200, 10" caption="Start at log-in"/>
      <control class="EDIT" id="1020" style="0x80" position="32, 82, 166, 14"/>
      <control class="BUTTON" id="1" style="1" position="56, 116, 50, 14" caption="OK"/>
    </dialog></resource>)");
  // The resource manager is process-wide and is cleared afterwards so that the following dialog
  // uses the built-in template.
  name_res::SetResourceManager(language.get());
  {
    CSysCfgDlg dialog({1, 0, 0, "x"}, nullptr);
    ASSERT_TRUE(dialog.CreateModeless());
    EXPECT_EQ(dialog.GetTitle(), "System settings");
    wxWindow* box = dialog.Item(IDC_SYS_AUTO_OPEN);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetLabel(), "Start at log-in");
    // Template positions are in dialog units, so the expected place is converted to pixels.
    EXPECT_EQ(box->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(40, 30)));
    // The box's state still comes from the settings copy passed in.
    EXPECT_EQ(dialog.GetCheck(IDC_SYS_AUTO_OPEN), 1);
    // A control missing from the template is not created at all.
    EXPECT_EQ(dialog.Item(IDC_SYS_AUTO_RUN), nullptr);
  }
  name_res::SetResourceManager(nullptr);
  CSysCfgDlg builtin({0, 0, 0, ""}, nullptr);
  ASSERT_TRUE(builtin.CreateModeless());
  EXPECT_EQ(builtin.Item(IDC_SYS_AUTO_OPEN)->GetLabel(), wxString::FromUTF8("开机自动运行软件"));
}

}  // namespace

namespace {

TEST(LanguageSwitch, DialogsOpenedAfterASwitchFollowTheLanguage) {
  // Dialogs read the installed language when they are created, so each dialog here is built after
  // its switch.
  ASSERT_TRUE(name_lang::InstallLanguage(name_lang::kLangEnglish));
  {
    CSysCfgDlg dialog({0, 0, 0, ""}, nullptr);
    ASSERT_TRUE(dialog.CreateModeless());
    EXPECT_EQ(dialog.GetTitle(), "System settings");
    EXPECT_EQ(dialog.Item(IDC_SYS_AUTO_RUN)->GetLabel(), "Start the service when the program starts");
  }
  ASSERT_TRUE(name_lang::InstallLanguage(name_lang::kLangChinese));
  CSysCfgDlg dialog({0, 0, 0, ""}, nullptr);
  ASSERT_TRUE(dialog.CreateModeless());
  EXPECT_EQ(dialog.GetTitle(), wxString::FromUTF8("系统设置"));
  name_lang::CloseLanguage();
}

}  // namespace
