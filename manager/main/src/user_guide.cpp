// The user guide opened through xdg-open, whose exit status tells whether a
// program showed it.
#include "main/user_guide.h"

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/process.h>
#include <wx/utils.h>

#include <filesystem>
#include <string>

#include <res/resource_ids.h>
#include <share/program_folder.h>

#include "main/tessm_mglobal.h"

namespace name_main {

namespace {

// Lives until xdg-open ends; logs the failure when it did not open the guide.
class CGuideProcess : public wxProcess {
 public:
  CGuideProcess(CTessmMGlobal& global, std::string path)
      : m_global(global), m_path(std::move(path)) {}

  void OnTerminate(int, int status) override {
    if (status != 0) m_global.LogResult(name_res::IDS_LOG_HELP, m_path, 0);
    delete this;
  }

 private:
  CTessmMGlobal& m_global;
  std::string m_path;
};

}  // namespace

void OpenUserGuide(CTessmMGlobal& global) {
  const std::string path =
      name_share::GetProgramFolder() + global.LoadString(name_res::IDS_HELP_FILE);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    global.LogResult(name_res::IDS_LOG_HELP, path, 0);
    return;
  }
  auto* process = new CGuideProcess(global, path);
  const wxString wxPath = wxString::FromUTF8(path);
  const wchar_t* argv[] = {L"xdg-open", wxPath.wc_str(), nullptr};
  if (wxExecute(argv, wxEXEC_ASYNC, process) == 0) {
    delete process;
    global.LogResult(name_res::IDS_LOG_HELP, path, 0);
  }
}

}  // namespace name_main
