// CMainFrame: the command table with its enabled and checked rules, the
// configuration commands, the file dialogs, close and minimise.
#include "main/main_frame.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/toolbar.h>

#include <lang/language.h>
#include <res/resource_ids.h>
#include <res/wx_ids.h>

#include "main/customize_sheet.h"
#include "main/output_bar.h"
#include "main/port_terminal_wnd.h"
#include "main/tessm_manager_app.h"
#include "main/tessm_mglobal.h"
#include "main/traffic_bar.h"
#include "main/user_guide.h"
#include "main/vcom_dev_list_ctrl.h"

namespace name_main {

using namespace name_res;

namespace {

// The dialogs' filter: the text shown, then the mask.
constexpr char kFilter[] = "Lorvik Files (*.lorvk)|*.lorvk";
constexpr char kExtension[] = ".lorvk";

// Every command of the frame (menus, toolbar, tray and pop-up menus).
constexpr UINT kCommands[] = {
    ID_NEW_CONFIG,   ID_OPEN_CONFIG,  ID_SAVE_CONFIG,   ID_SAVE_CONFIG_AS, ID_START_SERVICE,
    ID_STOP_SERVICE, ID_SYS_SETTINGS, ID_CHANGE_CONFIG, ID_DELETE_DEVICE,  ID_INFO_BAR,
    ID_CUSTOMIZE,    ID_TRAY_SHOW_HIDE, ID_HELP_USE,    ID_APP_ABOUT,      ID_CHECK_UPDATE,
    ID_LANG_CHINESE, ID_LANG_ENGLISH, ID_APP_EXIT,      ID_VIEW_TOOLBAR,   ID_VIEW_STATUS_BAR,
    ID_ENABLE_VCOM,  ID_DISABLE_VCOM, ID_ENABLE_DEVICE, ID_DISABLE_DEVICE, ID_PORT_TERMINAL,
    ID_TRAFFIC_PANE};

}  // namespace

// The extension is added only when the name has none: "a/b" becomes "a/b.lorvk", "a/b.txt" stays,
// and an empty path from a cancelled dialog stays empty so callers still see the cancel.
std::string WithLorvkExtension(const std::string& path) {
  if (path.empty() || wxFileName(wxString::FromUTF8(path)).HasExt()) return path;
  return path + kExtension;
}

void CMainFrame::BindCommands() {
  // Each listed command gets both handlers, OnCommand to run it and OnUpdateUi for its menu and
  // toolbar state; an id left out of kCommands gets neither.
  for (const UINT id : kCommands) {
    Bind(wxEVT_MENU, &CMainFrame::OnCommand, this, WxId(id));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUi, this, WxId(id));
  }
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
    // The range covers four recent-file ids and index is the offset from the first:
    // ID_FILE_MRU_FILE1 + 2 gives 2. An id beyond the history's current count is ignored.
    const size_t index = static_cast<size_t>(event.GetId() - WxId(ID_FILE_MRU_FILE1));
    if (index < m_recent.GetCount()) {
      wxGetApp().OpenDocumentFile(m_recent.GetHistoryFile(index).utf8_string());
    }
  }, WxId(ID_FILE_MRU_FILE1), WxId(ID_FILE_MRU_FILE1 + 3));
  // Each timer's event is routed by its id to the frame's handler.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnStartupTimer(); }, kStartupTimerId);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnAutoRunTimer(); }, kAutoRunTimerId);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTrayRetryTimer(); }, kTrayRetryTimerId);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_ICONIZE, &CMainFrame::OnIconize, this);
  // Moves and sizes are noted for the placement saved later; Skip lets the toolkit's own handling
  // run as well.
  Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
    NotePlacement();
    event.Skip();
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    NotePlacement();
    event.Skip();
  });
  // The lock-key panes and the title's modified mark are refreshed on every idle event.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    ShowLockStates();
    ShowTitle();
    event.Skip();
  });
  DragAcceptFiles(true);
  // Dropped files are opened one after another through the application, as a recent-file choice
  // is.
  Bind(wxEVT_DROP_FILES, [](wxDropFilesEvent& event) {
    for (int i = 0; i < event.GetNumberOfFiles(); ++i) {
      wxGetApp().OpenDocumentFile(event.GetFiles()[i].utf8_string());
    }
  });
}

void CMainFrame::OnUpdateUi(wxUpdateUIEvent& event) {
  const auto* cfg = m_global.Cfg();
  const bool loaded = cfg != nullptr;
  // running implies loaded, so the Stop rule can test running alone.
  const bool running = loaded && cfg->IsServiceRunning() != 0;
  switch (SysId(event.GetId())) {
    case ID_SAVE_CONFIG:
    case ID_SAVE_CONFIG_AS: event.Enable(loaded); break;
    case ID_START_SERVICE: event.Enable(loaded && !running); break;
    case ID_STOP_SERVICE: event.Enable(running); break;
    case ID_CHANGE_CONFIG: event.Enable(loaded && !running); break;
    case ID_DELETE_DEVICE:
      // Deleting also needs a selected row; FirstSelected gives -1 when there is none.
      event.Enable(loaded && !running && m_portList->FirstSelected() != -1);
      break;
    // SelectedPortNumber gives 0 without a configuration, a selection or a port device.
    case ID_PORT_TERMINAL: event.Enable(SelectedPortNumber() != 0); break;
    case ID_INFO_BAR: event.Check(m_aui.GetPane(m_outputBar).IsShown()); break;
    case ID_TRAFFIC_PANE: event.Check(m_aui.GetPane(m_trafficBar).IsShown()); break;
    case ID_LANG_CHINESE: event.Check(wxGetApp().LanguageId() == 2052); break;
    case ID_LANG_ENGLISH: event.Check(wxGetApp().LanguageId() == 1033); break;
    case ID_VIEW_TOOLBAR: event.Check(GetToolBar() != nullptr && GetToolBar()->IsShown()); break;
    case ID_VIEW_STATUS_BAR: event.Check(GetStatusBar() != nullptr && GetStatusBar()->IsShown()); break;
    case ID_ENABLE_VCOM:
    case ID_DISABLE_VCOM:
    case ID_ENABLE_DEVICE:
    // These four are always disabled.
    case ID_DISABLE_DEVICE: event.Enable(false); break;
    // Every other listed command, those the application handles included, is always enabled.
    default: event.Enable(true); break;
  }
}

// A key reaches a command whatever its state: one that cannot be chosen
// now does nothing, as its menu entry would.
bool CMainFrame::CommandEnabled(int id) {
  // A fresh update event for the id is filled by the same rules the menus use.
  wxUpdateUIEvent state(id);
  OnUpdateUi(state);
  // A rule that sets no enabled state counts as enabled: ID_INFO_BAR only sets a check, so
  // GetSetEnabled is false and the command runs.
  return !state.GetSetEnabled() || state.GetEnabled();
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
  // Accelerator keys reach here even for a disabled command, so the rules are checked again.
  if (!CommandEnabled(event.GetId())) return;
  switch (SysId(event.GetId())) {
    case ID_NEW_CONFIG: NewConfig(); break;
    // The open dialog shows only after the save question; a Cancel there gives an empty path,
    // which OpenConfig ignores.
    case ID_OPEN_CONFIG: OpenConfig(AskFilePathAfterSaveQuestion()); break;
    case ID_SAVE_CONFIG: SaveConfig(); break;
    case ID_SAVE_CONFIG_AS: SaveConfigAs(AskFilePath(true)); break;
    case ID_START_SERVICE: StartService(); break;
    case ID_STOP_SERVICE: StopService(); break;
    case ID_CHANGE_CONFIG: m_portList->ChangeConfig(); break;
    case ID_DELETE_DEVICE: m_portList->DeleteSelected(); break;
    case ID_PORT_TERMINAL: OpenPortTerminal(SelectedPortNumber()); break;
    case ID_INFO_BAR: TogglePane(m_outputBar); break;
    case ID_TRAFFIC_PANE: TogglePane(m_trafficBar); break;
    case ID_CUSTOMIZE: Customize(); break;
    // A window that is shown and not minimised goes to the tray; a hidden or minimised one is
    // brought back.
    case ID_TRAY_SHOW_HIDE: IsShown() && !IsIconized() ? HideToTray() : RestoreFromTray(); break;
    case ID_HELP_USE: OpenUserGuide(m_global); break;
    // Posted: the command may come from a menu that is still open (the tray's).
    case ID_APP_EXIT: CallAfter([this] { Close(); }); break;
    case ID_VIEW_TOOLBAR:
      if (GetToolBar() != nullptr) GetToolBar()->Show(!GetToolBar()->IsShown());
      // The size event lets the frame lay out its client area again after a bar is shown or
      // hidden.
      SendSizeEvent();
      break;
    case ID_VIEW_STATUS_BAR:
      if (GetStatusBar() != nullptr) GetStatusBar()->Show(!GetStatusBar()->IsShown());
      SendSizeEvent();
      break;
    // The listed commands without a case here, such as the settings, about, update and language
    // entries, go to the application.
    default: wxGetApp().OnOtherCommand(SysId(event.GetId())); break;
  }
  // After every command that ran, the title's modified mark is brought up to date.
  ShowTitle();
}

// Both dialogs start in the folder of the configuration in use.
std::string CMainFrame::AskFilePath(bool save) {
  const wxString title =
      wxString::FromUTF8(m_global.LoadString(save ? IDS_SAVE_FILE_TITLE : IDS_OPEN_FILE_TITLE));
  // With no configuration the folder is empty, which leaves the start folder to the toolkit.
  const wxString folder = m_global.Cfg() != nullptr
                              ? wxFileName(wxString::FromUTF8(m_global.Cfg()->GetPath())).GetPath()
                              : wxString();
  wxFileDialog dialog(this, title, folder, wxEmptyString, kFilter,
                      save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // Cancel gives an empty path, which every caller treats as nothing to do.
  if (dialog.ShowModal() != wxID_OK) return {};
  const std::string path = dialog.GetPath().utf8_string();
  // Only a save path gets the extension added.
  return save ? WithLorvkExtension(path) : path;
}

std::string CMainFrame::AskFilePathAfterSaveQuestion() {
  // SaveIfModified gives -1 for Cancel; with no configuration loaded the question is skipped.
  if (m_global.Cfg() != nullptr && m_global.SaveIfModified() == -1) return {};
  return AskFilePath(false);
}

// The new configuration exists once its dialog ends with OK; on Cancel
// the configuration open before comes back from its file.
void CMainFrame::NewConfig() {
  if (m_global.Cfg() != nullptr && m_global.SaveIfModified() == -1) return;
  const std::string path = AskFilePath(true);
  if (path.empty()) return;
  // The path is kept before StopAndClear drops the configuration, so that Cancel can reopen it;
  // with none loaded it is empty and OpenConfig then does nothing.
  const std::string previous = m_global.Cfg() != nullptr ? m_global.Cfg()->GetPath() : "";
  StopAndClear();
  m_global.LoadConfig(path, 1);
  // Any result of Edit other than 1 is taken as Cancel.
  if (m_global.Cfg()->Edit(nullptr) != 1) {
    m_global.DeleteConfig();
    // The title is reset first, so it is the program's own title when the previous file cannot be
    // reopened.
    SetTitleText(m_global.LoadString(IDS_APP_TITLE));
    OpenConfig(previous);
    return;
  }
  m_global.LogResult(IDS_LOG_NEW_CONFIG, path, 1);
  m_global.SetFrameTitle(path);
  RefreshViews();
}

void CMainFrame::SaveConfig() {
  // Cfg is not checked: Save is enabled only while a configuration is loaded, and OnCommand checks
  // that rule before calling.
  const BOOL saved = m_global.Cfg()->Save();
  m_global.LogResult(IDS_LOG_SAVE_CONFIG, m_global.Cfg()->GetPath(), saved);
  // Only a successful save adds the file to the recent files.
  if (saved == 1) AddRecentFile(m_global.Cfg()->GetPath());
}

void CMainFrame::OpenConfig(const std::string& path) {
  // An empty or refused path leaves the current configuration and service untouched, since
  // StopAndClear runs only after both checks.
  if (path.empty() || !m_global.AcceptConfigFile(path)) return;
  StopAndClear();
  m_global.LoadConfig(path, 0);
  m_global.LogResult(IDS_LOG_LOAD_CONFIG, path, 1);
  m_global.SetFrameTitle(path);
  RefreshViews();
}

void CMainFrame::SaveConfigAs(const std::string& path) {
  if (path.empty()) return;
  // This method adds nothing to the recent files, unlike SaveConfig.
  const BOOL saved = m_global.SaveConfigAs(path);
  m_global.LogResult(IDS_LOG_SAVE_CONFIG, path, saved);
}

// The COM number of the first selected row when its port has a port
// device; 0 otherwise.
int CMainFrame::SelectedPortNumber() const {
  const auto* cfg = m_global.Cfg();
  const VComMapItem* item = m_portList->RowItem(m_portList->FirstSelected());
  // Each missing piece gives 0, which disables the terminal command.
  if (cfg == nullptr || item == nullptr || !cfg->IsInstalled(item->PortNo)) return 0;
  return item->PortNo;
}

// One terminal per port: a second request brings the open one forward.
CPortTerminalWnd* CMainFrame::OpenPortTerminal(int com) {
  if (com == 0) return nullptr;
  CPortTerminalWnd* terminal = PortTerminal(com);
  // The terminal is made as a child of the frame, which is how PortTerminal finds it again.
  if (terminal == nullptr) terminal = new CPortTerminalWnd(this, m_global, com);
  terminal->Show();
  terminal->Raise();
  return terminal;
}

CPortTerminalWnd* CMainFrame::PortTerminal(int com) {
  for (wxWindow* child : GetChildren()) {
    auto* terminal = dynamic_cast<CPortTerminalWnd*>(child);
    // A terminal already being deleted is skipped, so a new one is made in its place.
    if (terminal != nullptr && terminal->Com() == com && !terminal->IsBeingDeleted()) return terminal;
  }
  return nullptr;
}

void CMainFrame::TogglePane(wxWindow* window) {
  wxAuiPaneInfo& pane = m_aui.GetPane(window);
  // The pane's new state shows only once the manager is updated.
  pane.Show(!pane.IsShown());
  m_aui.UpdateKeepingCenter();
}

void CMainFrame::Customize() {
  CCustomizeSheet sheet(this);
  // Modal: the call returns once the sheet is closed.
  sheet.ShowModal();
}

// Exit: stop, the save question (Cancel keeps the window and the stopped
// service), clear, the language file closed, then the layout is saved and
// the window goes.
void CMainFrame::OnClose(wxCloseEvent& event) {
  StopIfRunning();
  // When the close cannot be vetoed, such as at session end, a Cancel is overruled and the exit
  // goes on.
  if (m_global.SaveIfModified() == -1 && event.CanVeto()) {
    event.Veto();
    return;
  }
  StopAndClear();
  name_lang::CloseLanguage();
  // The layout is saved before Destroy, while the panes and bars still exist.
  SaveLayout();
  Destroy();
}

// Minimised from the title bar: into the tray when there is one.
void CMainFrame::OnIconize(wxIconizeEvent& event) {
  // Skip lets the toolkit finish the event; without a tray the window simply stays minimised.
  if (event.IsIconized() && m_trayCreated) Hide();
  event.Skip();
}

}  // namespace name_main
