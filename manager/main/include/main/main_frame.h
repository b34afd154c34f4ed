// CMainFrame: the manager's main window: menu bar, toolbar, status bar, the
// port list in the view, the information output in docking pane 4000, the
// tray icon and the timers of start-up, auto-start and tray retry.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/aui/aui.h>
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "main/main_window_hooks.h"
#include "main/pane_manager.h"

class wxTaskBarIcon;

namespace name_main {

class CTessmMGlobal;
class CTessmManagerView;
class CVComDevListCtrl;
class COutputBar;
class CPortTerminalWnd;
class CTrafficBar;

class CMainFrame : public wxFrame, public IMainWindowHooks {
 public:
  static constexpr int kStartupTimerId = 10;
  static constexpr int kAutoRunTimerId = 11;
  static constexpr int kTrayRetryTimerId = 12;

  explicit CMainFrame(CTessmMGlobal& global);
  ~CMainFrame() override;

  // IMainWindowHooks.
  void SetTitleText(const std::string& title) override;
  void AddRecentFile(const std::string& path) override;

  // Timer ticks (the tests call them instead of waiting).
  void OnStartupTimer();
  void OnAutoRunTimer();
  void OnTrayRetryTimer();
  bool TimerRunning(int id) const;

  // The service commands and the operations the start-up and the
  // application use.
  void StartService();
  void StopService();
  // The machine of the running service was lost (main thread): the service
  // restarts on the next machine, or shows as stopped when it cannot.
  void OnMachineLost();
  BOOL RefreshViews();
  // Stops the service as the stop command does when it runs; then clears
  // the port list and the view.
  void StopIfRunning();
  void StopAndClear();
  void OpenPendingFile();
  BOOL CreateTrayIcon();
  // Minimise to the tray / restore from it.
  void HideToTray();
  void RestoreFromTray();
  // The tray's menu 145 at the cursor (the window brought to the front
  // when it is shown).
  wxMenu* CreateTrayMenu();

  // Icon id and tooltip string id shown by the tray (also while no tray
  // exists, so the state is visible to the tests).
  UINT TrayIconId() const { return m_trayIconId; }
  UINT TrayTipId() const { return m_trayTipId; }
  bool TrayCreated() const { return m_trayCreated; }

  CVComDevListCtrl& PortList() { return *m_portList; }
  COutputBar& OutputBar() { return *m_outputBar; }
  CTrafficBar& TrafficBar() { return *m_trafficBar; }
  wxAuiManager& Aui() { return m_aui; }
  CTessmMGlobal& Global() { return m_global; }

  // After a language change: the menu bar and the toolbar reloaded, the bar
  // titles, the port list's column titles and rows, pane 4000's title, the
  // frame title and the tray's tooltip read again; the layout recalculated
  // and repainted.
  void RefreshLanguage();

  // The terminal of COM`com` opened, or the open one brought forward; null
  // for 0. PortTerminal: the open terminal of COM`com`, or null.
  CPortTerminalWnd* OpenPortTerminal(int com);
  CPortTerminalWnd* PortTerminal(int com);

  // Asks for a ".lorvk" path with the open or save dialog; empty on Cancel.
  // A saved name without extension gets ".lorvk".
  std::string AskFilePath(bool save);
  // Open (Algorithms of the open command) and save as, with the chosen path.
  void OpenConfig(const std::string& path);
  void SaveConfigAs(const std::string& path);
  // The save question (Cancel: empty), then the open dialog.
  std::string AskFilePathAfterSaveQuestion();

 private:
  void WatchForMachineLoss();
  void CreateBars();
  // The menu bar from menu 128 and the toolbar's buttons from toolbar 128,
  // with the texts of the language in use.
  void LoadMenuBar();
  void LoadToolbar();
  void CreatePanes();
  // Widens the window (never narrows it) to every column of the port list,
  // as far as the screen allows: when it opens and when the language
  // changes the column titles.
  void FitToPortList();
  void DecorateOutputPane();
  // The Caps, Num and Scroll Lock panes show the keys' state.
  void ShowLockStates();
  void BindCommands();
  void SetTray(UINT iconId, UINT tipId);
  void ShowTitle();
  void SaveLayout();
  // The frame's size, position and maximised state in the layout; Restore
  // is false when none was saved (or no display shows it). NotePlacement
  // keeps the place of the window while it is neither maximised nor
  // minimised.
  void SavePlacement();
  bool RestorePlacement();
  void NotePlacement();
  void OnClose(wxCloseEvent& event);
  void OnIconize(wxIconizeEvent& event);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateUi(wxUpdateUIEvent& event);
  bool CommandEnabled(int id);
  void NewConfig();
  // Save: written at once, without the save question.
  void SaveConfig();
  void TogglePane(wxWindow* window);
  int SelectedPortNumber() const;
  void Customize();

  CTessmMGlobal& m_global;
  wxString m_title;  // without the mark of unsaved changes
  wxRect m_normalRect;
  bool m_keepPlacedSize = false;  // the first FitToPortList leaves a restored size
  CPaneManager m_aui;
  CTessmManagerView* m_view = nullptr;
  CVComDevListCtrl* m_portList = nullptr;
  COutputBar* m_outputBar = nullptr;
  CTrafficBar* m_trafficBar = nullptr;
  std::unique_ptr<wxTaskBarIcon> m_tray;
  bool m_trayCreated = false;
  UINT m_trayIconId;
  UINT m_trayTipId;
  wxTimer m_startupTimer;
  wxTimer m_autoRunTimer;
  wxTimer m_trayRetryTimer;
  BYTE m_rememberedAutoRun = 0;
  wxFileHistory m_recent;
  wxMenu* m_recentMenu = nullptr;  // owned by the menu bar
};

// A typed save name without extension gets ".lorvk".
std::string WithLorvkExtension(const std::string& path);

}  // namespace name_main
