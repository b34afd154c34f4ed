// CTessmManagerApp: the window program: single-instance rule with the
// hand-over of a file to the running copy, start-up and exit in order, the
// pending file list's entry point.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/app.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace name_share {
class CWxMessageBoxes;
class CDialogProgressRunner;
}

namespace name_main {

class CTessmMGlobal;
class CMainFrame;
class CResourceStrings;
class CSingleInstance;
class CHandOverServer;

class CTessmManagerApp : public wxApp {
 public:
  CTessmManagerApp();
  ~CTessmManagerApp() override;

  bool OnInit() override;
  // A second copy that handed its file over ends at once, with status 0.
  int OnRun() override;
  int OnExit() override;

  // Appends `path` to the pending list; once the main window exists it is
  // opened at once (OpenPendingFile), and a hidden or minimised window is
  // brought back.
  void OpenDocumentFile(const std::string& path);
  // A command text handed over by another copy of the program: false (not
  // taken) for 520 characters or more; taken but dropped while the main
  // window is disabled by a modal dialog; else an open command's file is
  // opened.
  bool OnHandOver(const std::string& command);

  // Handlers of commands that other parts of the program supply (settings,
  // about, update, language).
  void SetCommandHandler(UINT id, std::function<void()> handler);
  void OnOtherCommand(UINT id);

  // Switches to language `langId` (2052 or 1033): its file installed as the
  // resource manager, the id remembered, the frame's texts read again. When
  // the file does not load, nothing changes and 0 is returned.
  BOOL SwitchLanguage(UINT langId);

  WORD LanguageId() const { return m_languageId; }
  void SetLanguageId(WORD id) { m_languageId = id; }
  CTessmMGlobal& Global() { return *m_global; }
  CMainFrame* Frame() { return m_frame; }

 private:
  // Settings, about, update and the two language commands.
  void BindDialogCommands();

  std::unique_ptr<CSingleInstance> m_instance;
  std::unique_ptr<CResourceStrings> m_strings;
  std::unique_ptr<name_share::CWxMessageBoxes> m_boxes;
  std::unique_ptr<name_share::CDialogProgressRunner> m_progress;
  std::unique_ptr<CTessmMGlobal> m_global;
  std::unique_ptr<CHandOverServer> m_server;
  std::map<UINT, std::function<void()>> m_handlers;
  CMainFrame* m_frame = nullptr;
  WORD m_languageId = 0;
  bool m_handedOver = false;
};

// `path` made absolute against the current folder (a file named on the
// command line is kept and handed over by its full path).
std::string AbsolutePath(const std::string& path);
// The text of the open command for `path`, as the shell would send it.
std::string OpenCommandText(const std::string& path);
// The file of an open command text; empty when it is none.
std::string OpenCommandFile(const std::string& command);

}  // namespace name_main

wxDECLARE_APP(name_main::CTessmManagerApp);
