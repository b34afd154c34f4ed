// CTessmManagerApp: start-up, the hand-over, exit.
#include "main/tessm_manager_app.h"

#include <wx/cmdline.h>
#include <wx/filename.h>

#include <ctime>

#include <about/about_dlg.h>
#include <config/cfg_dlg.h>
#include <lang/language.h>
#include <lang/resource_manager_xml.h>
#include <res/resource_ids.h>
#include <share/dlg_gen_progress.h>
#include <share/wx_message_boxes.h>
#include <sysconfig/sys_cfg_dlg.h>

#include "main/hand_over.h"
#include "main/main_frame.h"
#include "main/profile.h"
#include "main/resource_strings.h"
#include "main/second_copy.h"
#include "main/single_instance.h"
#include "main/tessm_mglobal.h"

namespace name_main {

namespace {

// OnHandOver refuses any command this long or longer before parsing it.
constexpr size_t kHandOverLimit = 520;
constexpr char kOpenPrefix[] = "[open(\"";
constexpr char kOpenSuffix[] = "\")]";

}  // namespace

std::string AbsolutePath(const std::string& path) {
  wxFileName name(wxString::FromUTF8(path));
  name.MakeAbsolute();
  return name.GetFullPath().utf8_string();
}

std::string OpenCommandText(const std::string& path) { return kOpenPrefix + path + kOpenSuffix; }

// The inverse of OpenCommandText: [open("C:\a.txt")] gives C:\a.txt. Text missing either marker,
// or with nothing between them, gives an empty string, which callers take as no file.
std::string OpenCommandFile(const std::string& command) {
  const std::string prefix = kOpenPrefix;
  const std::string suffix = kOpenSuffix;
  if (command.size() <= prefix.size() + suffix.size() || command.rfind(prefix, 0) != 0 ||
      command.compare(command.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return {};
  }
  return command.substr(prefix.size(), command.size() - prefix.size() - suffix.size());
}

CTessmManagerApp::CTessmManagerApp() = default;
CTessmManagerApp::~CTessmManagerApp() = default;

bool CTessmManagerApp::OnInit() {
  std::string file;
  // Every argument not starting with '-' is taken as a file, and with several the last one wins.
  // The path is made absolute against this process's directory, so it still names the same file
  // when it is handed to the running copy.
  for (int i = 1; i < argc; ++i) {
    if (!argv[i].StartsWith("-")) file = AbsolutePath(argv[i].utf8_string());
  }
  m_strings = std::make_unique<CResourceStrings>();
  m_boxes = std::make_unique<name_share::CWxMessageBoxes>();
  // m_instance holds the mutex until OnExit resets it.
  m_instance = std::make_unique<CSingleInstance>();
  if (!m_instance->First()) {
    // m_handedOver is true only when the file reached the running copy. OnRun then skips the
    // message loop, and OnExit skips the saving of the language.
    m_handedOver = ActAsSecondCopy(file, *m_boxes);
    // Ends start-up; a copy that handed its file over ends with status 0.
    return m_handedOver;
  }
  m_progress = std::make_unique<name_share::CDialogProgressRunner>();
  m_global = std::make_unique<CTessmMGlobal>(*m_strings, *m_boxes, *m_progress);
  // Each configuration that LoadConfig builds gets a new dialog runner from this factory.
  m_global->SetDialogFactory([this] {
    return std::make_unique<name_config::CCfgDialogRunner>(m_global->InstallEnv());
  });
  m_server = std::make_unique<CHandOverServer>();
  // Listening starts before the main window exists, so OnHandOver has to allow for a null m_frame.
  m_server->Listen();
  // The start-up timer opens it once the window is shown.
  if (!file.empty()) m_global->PendingFiles().push_back(file);
  m_frame = new CMainFrame(*m_global);
  // Hand-overs may still arrive after the window is gone.
  m_frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
    // Only the frame's own destruction clears the pointer; other destroy events leave it as it is.
    if (event.GetEventObject() == m_frame) m_frame = nullptr;
    event.Skip();
  });
  BindDialogCommands();
  SetTopWindow(m_frame);
  m_frame->Show();
  // The saved language is installed after the window is shown, and the frame's texts are refreshed
  // only when a non-zero id came back.
  m_languageId = static_cast<WORD>(CProfile::InstallLanguage());
  if (m_languageId != 0) m_frame->RefreshLanguage();
  StartSilentUpdateCheck(m_global->SysCfg(), static_cast<LONGLONG>(std::time(nullptr)));
  return true;
}

// A copy that handed over runs no message loop and exits with 0.
int CTessmManagerApp::OnRun() { return m_handedOver ? 0 : wxApp::OnRun(); }

int CTessmManagerApp::OnExit() {
  if (m_handedOver) return wxApp::OnExit();
  // The language is saved first. The server and the shared state go next, and the mutex goes last,
  // so until then a new start still finds this copy running.
  CProfile::WriteLanguage(m_languageId);
  m_server.reset();
  m_global.reset();
  m_instance.reset();
  return wxApp::OnExit();
}

// Also while the window is hidden in the tray: the file is opened and the
// window comes back to show it.
void CTessmManagerApp::OpenDocumentFile(const std::string& path) {
  // The file is queued even when there is no window, and it is opened at once when there is one.
  m_global->PendingFiles().push_back(path);
  if (m_frame == nullptr) return;
  m_frame->OpenPendingFile();
  if (!m_frame->IsShown() || m_frame->IsIconized()) m_frame->RestoreFromTray();
}

bool CTessmManagerApp::OnHandOver(const std::string& command) {
  // False rejects a command that is too long. True accepts the command, even when it is dropped
  // because there is no window or the window is disabled.
  if (command.size() >= kHandOverLimit) return false;
  if (m_frame == nullptr || !m_frame->IsEnabled()) return true;
  const std::string file = OpenCommandFile(command);
  if (!file.empty()) OpenDocumentFile(file);
  return true;
}

BOOL CTessmManagerApp::SwitchLanguage(UINT langId) {
  // If the install fails, the id, the profile and the texts stay unchanged and 0 is returned.
  if (!name_lang::InstallLanguage(langId)) return 0;
  m_languageId = static_cast<WORD>(langId);
  // Kept at once: a second copy started meanwhile speaks it too.
  CProfile::WriteLanguage(m_languageId);
  if (m_frame != nullptr) m_frame->RefreshLanguage();
  return 1;
}

void CTessmManagerApp::BindDialogCommands() {
  using namespace name_res;
  // The menu bar is rebuilt by the switch: not from inside its own command.
  SetCommandHandler(ID_LANG_CHINESE,
                    [this] { CallAfter([this] { SwitchLanguage(name_lang::kLangChinese); }); });
  SetCommandHandler(ID_LANG_ENGLISH,
                    [this] { CallAfter([this] { SwitchLanguage(name_lang::kLangEnglish); }); });
  SetCommandHandler(ID_CHECK_UPDATE, [] { RunUpdater(false); });
  SetCommandHandler(ID_APP_ABOUT, [this] { CAboutDlg(m_frame).DoModal(); });
  SetCommandHandler(ID_SYS_SETTINGS,
                    [this] { name_sysconfig::EditSysCfg(m_global->SysCfg(), m_frame); });
}

void CTessmManagerApp::SetCommandHandler(UINT id, std::function<void()> handler) {
  // Setting a handler for an id that already has one replaces it.
  m_handlers[id] = std::move(handler);
}

void CTessmManagerApp::OnOtherCommand(UINT id) {
  const auto it = m_handlers.find(id);
  // An id without a handler is ignored.
  if (it != m_handlers.end()) it->second();
}

}  // namespace name_main
