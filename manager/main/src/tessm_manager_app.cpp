// CTessmManagerApp: start-up, the hand-over, exit.
#include "main/tessm_manager_app.h"

#include <wx/cmdline.h>

#include <res/resource_ids.h>
#include <share/dlg_gen_progress.h>
#include <share/wx_message_boxes.h>

#include "main/hand_over.h"
#include "main/main_frame.h"
#include "main/profile.h"
#include "main/resource_strings.h"
#include "main/single_instance.h"
#include "main/tessm_mglobal.h"

namespace name_main {

namespace {

constexpr size_t kHandOverLimit = 520;
constexpr char kOpenPrefix[] = "[open(\"";
constexpr char kOpenSuffix[] = "\")]";

}  // namespace

std::string OpenCommandText(const std::string& path) { return kOpenPrefix + path + kOpenSuffix; }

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
  for (int i = 1; i < argc; ++i) {
    if (!argv[i].StartsWith("-")) file = argv[i].utf8_string();
  }
  m_strings = std::make_unique<CResourceStrings>();
  m_boxes = std::make_unique<name_share::CWxMessageBoxes>();
  m_instance = std::make_unique<CSingleInstance>();
  if (!m_instance->First()) {
    if (file.empty() || !HandOver(OpenCommandText(file))) {
      m_boxes->ShowMessageBox(nullptr, m_strings->LoadString(name_res::IDS_ALREADY_RUNNING),
                              "Information", 0x40);
    }
    return false;
  }
  m_progress = std::make_unique<name_share::CDialogProgressRunner>();
  m_global = std::make_unique<CTessmMGlobal>(*m_strings, *m_boxes, *m_progress);
  m_server = std::make_unique<CHandOverServer>();
  m_server->Listen();
  m_frame = new CMainFrame(*m_global);
  if (!file.empty()) OpenDocumentFile(file);
  SetTopWindow(m_frame);
  m_frame->Show();
  return true;
}

int CTessmManagerApp::OnExit() {
  CProfile::WriteInt("Settings", "Current Language", m_languageId);
  m_server.reset();
  m_global.reset();
  m_instance.reset();
  return wxApp::OnExit();
}

void CTessmManagerApp::OpenDocumentFile(const std::string& path) {
  m_global->PendingFiles().push_back(path);
  if (m_frame != nullptr && m_frame->IsShown()) m_frame->OpenPendingFile();
}

bool CTessmManagerApp::OnHandOver(const std::string& command) {
  if (command.size() >= kHandOverLimit) return false;
  if (m_frame == nullptr || !m_frame->IsEnabled()) return true;
  const std::string file = OpenCommandFile(command);
  if (!file.empty()) OpenDocumentFile(file);
  return true;
}

void CTessmManagerApp::SetCommandHandler(UINT id, std::function<void()> handler) {
  m_handlers[id] = std::move(handler);
}

void CTessmManagerApp::OnOtherCommand(UINT id) {
  const auto it = m_handlers.find(id);
  if (it != m_handlers.end()) it->second();
}

}  // namespace name_main
