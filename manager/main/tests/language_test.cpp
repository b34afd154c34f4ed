// The language of the running manager: start-up in the language of the
// profile, the two language commands re-reading the menus, the toolbar,
// the port list's column titles and the pane title, the dialogs opened
// afterwards following, and the choice kept in the profile at exit.
#include "app_fixture.h"

#include <wx/menu.h>
#include <wx/toolbar.h>

#include <config/cfg_dlg.h>
#include <share/base_list_ctrl.h>
#include <sysconfig/sys_cfg_dlg.h>
#include <testing/modal_operators.h>

#include <lang/language.h>
#include <share/window_layer.h>

#include "main/profile.h"
#include "main/second_copy.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;

// What the frame shows in one language.
struct FrameTexts {
  std::string fileMenu;       // first menu title
  std::string newCommand;     // command 32777 in the menu, without its access key and accelerator
  std::string newPrompt;      // its status-bar prompt
  std::string newTool;        // its toolbar text
  std::string portColumn;     // the port list's column 3
  std::string typeColumn;     // column 0
  std::string pane;           // pane 4000's title
  std::string settingsTitle;  // the system settings dialog's title
};

const FrameTexts kChinese = {"文件", "新建配置", "新建一个配置文件", "新建配置",
                             "虚拟串口号", "CAN卡类型", "信息输出", "系统设置"};
const FrameTexts kEnglish = {"File", "New configuration", "Create a new configuration file",
                             "New", "Virtual port", "CAN card type",
                             "Information output", "System settings"};

// Notes the settings dialog's title and cancels it.
class NoteTitle : public wxExpectModalBase<name_sysconfig::CSysCfgDlg, NoteTitle> {
 public:
  explicit NoteTitle(std::string& title) : m_title(&title) {}

 protected:
  int OnInvoked(name_sysconfig::CSysCfgDlg* dialog) const override {
    *m_title = dialog->GetTitle().utf8_string();
    return wxID_CANCEL;
  }

 private:
  std::string* m_title;
};

class Language : public ManagerApp {
 protected:
  std::string ColumnTitle(int column) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    Ports().GetColumn(column, item);
    return item.GetText().utf8_string();
  }

  void ExpectTexts(const FrameTexts& expected) {
    wxMenuBar* bar = Frame().GetMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetMenuLabelText(0).utf8_string(), expected.fileMenu);
    const wxMenuItem* item = bar->FindItem(WxId(ID_NEW_CONFIG));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabelText().utf8_string(), expected.newCommand);
    EXPECT_EQ(item->GetHelp().utf8_string(), expected.newPrompt);
    EXPECT_EQ(Frame().GetToolBar()->GetToolShortHelp(WxId(ID_NEW_CONFIG)).utf8_string(),
              expected.newTool);
    EXPECT_EQ(ColumnTitle(3), expected.portColumn);
    EXPECT_EQ(ColumnTitle(0), expected.typeColumn);
    EXPECT_EQ(Frame().Aui().GetPane("pane4000").caption.utf8_string(), expected.pane);
    std::string title;
    wxTEST_DIALOG(Command(ID_SYS_SETTINGS), NoteTitle(title));
    EXPECT_EQ(title, expected.settingsTitle);
    EXPECT_EQ(ColumnsOutOfView(), std::vector<std::string>{});
  }

  // The titles of the configuration dialog's mapped-port columns that do
  // not show whole: narrower than their title, or past the list's right
  // edge (the description, last, went there in English).
  std::vector<std::string> ColumnsOutOfView() {
    std::vector<std::string> hidden;
    const auto look = [&](name_config::CCfgDlg& dialog) {
      const auto* list = dialog.MappedList();
      int right = 0;
      for (int column = 0; column < list->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(column, item);
        const int width = list->GetColumnWidth(column);
        right += width;
        if (width < list->GetTextExtent(item.GetText()).x || right > list->GetClientSize().x) {
          hidden.push_back(item.GetText().utf8_string());
        }
      }
    };
    wxTEST_DIALOG(Command(ID_CHANGE_CONFIG),
                  window_testing::DialogOperator<name_config::CCfgDlg>(look, wxID_CANCEL));
    return hidden;
  }

  // Chooses a language in the Language menu; the window is rebuilt once the
  // menu's command is over.
  void Switch(UINT command, WORD language) {
    Command(command);
    RunUntil([&] { return wxGetApp().LanguageId() == language; });
    wxTheApp->ProcessIdle();
    EXPECT_EQ(MenuChecked(ID_LANG_CHINESE), language == 2052);
    EXPECT_EQ(MenuChecked(ID_LANG_ENGLISH), language == 1033);
  }

  // The real exit from the File menu: the frame closes, the application
  // ends (which writes the profile).
  void Exit() {
    Command(ID_APP_EXIT);
    RunUntil([] { return wxGetApp().Frame() == nullptr; });
    wxTheApp->OnExit();
  }
};

TEST_F(Language, SwitchingReReadsTheFrameAndIsKeptInTheProfile) {
  Start({WriteConfig("ports.lorvk", {{5, 2, 0, 0, "echo"}, {6, 1, 0, 1, "bus"}})});
  Frame().OnStartupTimer();
  EXPECT_EQ(wxGetApp().LanguageId(), 2052);
  EXPECT_TRUE(MenuChecked(ID_LANG_CHINESE));
  EXPECT_FALSE(MenuChecked(ID_LANG_ENGLISH));
  ExpectTexts(kChinese);

  Switch(ID_LANG_ENGLISH, 1033);
  ExpectTexts(kEnglish);
  // English names the card types; Chinese leaves them to the device type file.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Loopback CAN", "Virtual CAN bus"}));
  EXPECT_EQ(Column(3), (std::vector<std::string>{"COM5", "COM6"}));

  Switch(ID_LANG_CHINESE, 2052);
  ExpectTexts(kChinese);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"回环CAN", "虚拟CAN总线"}));
  Switch(ID_LANG_ENGLISH, 1033);
  Exit();
  EXPECT_EQ(name_main::CProfile::GetInt("Settings", "Current Language", 0), 1033);
}

// Notes the message boxes shown.
class NoteBoxes : public name_share::IMessageBoxes {
 public:
  INT ShowMessageBox(wxWindow*, const std::string& text, const std::string& caption,
                     UINT) override {
    shown.push_back(caption + ": " + text);
    return IDOK;
  }
  std::vector<std::string> shown;
};

TEST_F(Language, ASecondCopySpeaksTheLanguageChosenInTheRunningOne) {
  Start();
  Switch(ID_LANG_ENGLISH, 1033);
  // A copy started now begins with the built-in texts, as this process has
  // them once its language file is closed.
  name_lang::CloseLanguage();
  NoteBoxes boxes;
  EXPECT_FALSE(name_main::ActAsSecondCopy("", boxes));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{
                             "Information: The virtual serial port server is already running."});
}

// The profile's value at start-up and the language it gives.
struct SavedLanguage {
  INT profile;
  WORD language;
  const char* fileMenu;
};

void PrintTo(const SavedLanguage& saved, std::ostream* out) { *out << saved.profile; }

class StartUp : public ManagerApp, public testing::WithParamInterface<SavedLanguage> {};

TEST_P(StartUp, ComesUpInTheSavedLanguage) {
  name_main::CProfile::WriteInt("Settings", "Current Language", GetParam().profile);
  Start();
  EXPECT_EQ(wxGetApp().LanguageId(), GetParam().language);
  EXPECT_EQ(Frame().GetMenuBar()->GetMenuLabelText(0).utf8_string(), GetParam().fileMenu);
  EXPECT_TRUE(MenuChecked(GetParam().language == 1033 ? ID_LANG_ENGLISH : ID_LANG_CHINESE));
}

// Forgets the language chosen, as on a first start.
void ForgetLanguage() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lorvik V1.00\\Lorvik\\Settings", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegDeleteValueA(key, "Current Language");
  RegCloseKey(key);
}

// With no saved choice the locale's language comes up; a saved one wins over it.
TEST_F(Language, AFirstStartTakesTheLocalesLanguageUntilOneIsChosen) {
  const struct {
    const char* locale;
    INT saved;  // -1: none
    WORD language;
  } cases[] = {{"en_US.UTF-8", -1, 1033}, {"zh_CN.UTF-8", -1, 2052}, {"en_US.UTF-8", 2052, 2052}};
  for (const auto& c : cases) {
    ForgetLanguage();
    if (c.saved != -1) name_main::CProfile::WriteInt("Settings", "Current Language", c.saved);
    setenv("LC_MESSAGES", c.locale, 1);
    EXPECT_EQ(name_main::CProfile::InstallLanguage(), c.language) << c.locale << " " << c.saved;
  }
  // The window comes up in it too.
  ForgetLanguage();
  setenv("LC_MESSAGES", "en_US.UTF-8", 1);
  Start();
  setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
  EXPECT_EQ(wxGetApp().LanguageId(), 1033);
  EXPECT_EQ(Frame().GetMenuBar()->GetMenuLabelText(0).utf8_string(), "File");
}

// English of another country is English; another language falls back to Chinese.
INSTANTIATE_TEST_SUITE_P(Profile, StartUp,
                         testing::Values(SavedLanguage{1033, 1033, "File"},
                                         SavedLanguage{2057, 1033, "File"},
                                         SavedLanguage{2052, 2052, "文件"},
                                         SavedLanguage{1031, 2052, "文件"}),
                         [](const testing::TestParamInfo<SavedLanguage>& info) {
                           return "Value" + std::to_string(info.param.profile);
                         });

}  // namespace
}  // namespace manager_test
