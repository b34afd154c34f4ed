// CMainFrame: creation of the bars, the view, the pane, the tray and the
// timers; layout saved on close.
#include "main/main_frame.h"

#include <wx/artprov.h>
#include <wx/gdicmn.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/taskbar.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <res/wx_ids.h>
#include <share/popup_menu.h>

#include "main/output_bar.h"
#include "main/profile.h"
#include "main/tessm_manager_view.h"
#include "main/tessm_mglobal.h"
#include "main/traffic_bar.h"
#include "main/tray_icon.h"
#include "main/vcom_dev_list_ctrl.h"

namespace name_main {

using namespace name_res;

namespace {

constexpr char kLayoutSection[] = "NormalLayout";
constexpr char kBarsSection[] = "CommandBars";
constexpr char kOutputPane[] = "pane4000";
constexpr char kTrafficPane[] = "traffic";

wxString Text(CTessmMGlobal& global, UINT id) { return wxString::FromUTF8(global.LoadString(id)); }

}  // namespace

CMainFrame::CMainFrame(CTessmMGlobal& global)
    : wxFrame(nullptr, wxID_ANY, Text(global, IDS_APP_TITLE), wxDefaultPosition, wxSize(800, 560),
              wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN),
      m_global(global),
      m_title(Text(global, IDS_APP_TITLE)),
      m_trayIconId(IDI_STOPPED),
      m_trayTipId(IDS_TRAY_STOPPED),
      m_startupTimer(this, kStartupTimerId),
      m_autoRunTimer(this, kAutoRunTimerId),
      m_trayRetryTimer(this, kTrayRetryTimerId),
      m_recent(kRecentFileCount, WxId(ID_FILE_MRU_FILE1)) {
  m_global.SetMainWnd(this);
  m_global.SetWindowHooks(this);
  SetIcon(wxArtProvider::GetIcon(wxString(BuiltinIconArt(IDR_MAINFRAME)), wxART_FRAME_ICON));
  CreateBars();
  CreatePanes();
  // A saved placement is taken before the window is first shown, so that
  // the window manager puts it there.
  m_keepPlacedSize = RestorePlacement();
  if (!m_keepPlacedSize) FitToPortList();
  BindCommands();
  if (!CreateTrayIcon()) m_trayRetryTimer.StartOnce(1000);
  m_startupTimer.StartOnce(100);
  WatchForMachineLoss();
}

CMainFrame::~CMainFrame() {
  m_global.SetMachineLossHandler(nullptr);
  m_global.SetInfoOutput(nullptr);
  m_global.SetWindowHooks(nullptr);
  m_global.SetMainWnd(nullptr);
  m_aui.UnInit();
  if (m_tray) m_tray->RemoveIcon();
}

// The size a person gave the window last time is kept at start-up.
void CMainFrame::FitToPortList() {
  if (std::exchange(m_keepPlacedSize, false) || IsMaximized() || IsFullScreen()) return;
  constexpr int kFrameMargin = 40;  // borders and the list's scroll bar
  const int wanted = m_portList->ColumnsWidth() + kFrameMargin;
  const int room = wxGetClientDisplayRect().width * 9 / 10;
  SetSize(std::clamp(wanted, GetSize().x, std::max(room, GetSize().x)), GetSize().y);
}

void CMainFrame::CreateBars() {
  CreateStatusBar(4, wxSTB_DEFAULT_STYLE, WxId(ID_VIEW_STATUS_BAR));
  const char* locks[] = {"CAP", "NUM", "SCRL"};
  int widths[] = {-1, 0, 0, 0};
  for (int pane = 1; pane < 4; ++pane) {
    widths[pane] = GetStatusBar()->GetTextExtent(locks[pane - 1]).x + (pane == 3 ? 48 : 24);
  }
  GetStatusBar()->SetStatusWidths(4, widths);
  ShowLockStates();

  LoadMenuBar();
  const long textStyle = CProfile::GetInt(kBarsSection, "ShowText", 1) ? wxTB_TEXT : 0;
  wxToolBar* toolbar =
      CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | textStyle, WxId(ID_VIEW_TOOLBAR));
  LoadToolbar();
  wxToolTip::Enable(CProfile::GetInt(kBarsSection, "ShowTips", 1) != 0);
  toolbar->Show(CProfile::GetInt(kBarsSection, "ShowToolbar", 1) != 0);
  GetStatusBar()->Show(CProfile::GetInt(kBarsSection, "ShowStatusBar", 1) != 0);

  // (Delete is the lists' own key: text fields keep theirs.)
  wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'N', WxId(ID_NEW_CONFIG)},
                               {wxACCEL_CTRL, 'O', WxId(ID_OPEN_CONFIG)},
                               {wxACCEL_CTRL, 'S', WxId(ID_SAVE_CONFIG)},
                               {wxACCEL_CTRL, 'Q', WxId(ID_APP_EXIT)},
                               {wxACCEL_NORMAL, WXK_F1, WxId(ID_HELP_USE)},
                               {wxACCEL_NORMAL, WXK_F5, WxId(ID_START_SERVICE)},
                               {wxACCEL_SHIFT, WXK_F5, WxId(ID_STOP_SERVICE)}};
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
}

void CMainFrame::CreatePanes() {
  m_aui.SetManagedWindow(this);
  // A bottom pane may take up to 60 % of the height (the toolkit's default
  // is a third), so that the traffic pane's controls and a few of its rows
  // fit below the port list at the window's default size.
  m_aui.SetDockSizeConstraint(1.0 / 3.0, 0.6);
  // Whatever the panes below were given, the port list keeps its header
  // and a few rows.
  constexpr int kLeastPortRows = 4;
  m_aui.SetLeastCenterHeight(GetCharHeight() * 3 / 2 * (kLeastPortRows + 1));
  m_view = new CTessmManagerView(this);
  m_portList = new CVComDevListCtrl(m_view, m_global);
  m_view->AddChild(m_portList);
  m_outputBar = new COutputBar(this);
  m_global.SetInfoOutput(&m_outputBar->List());
  m_aui.AddPane(m_view, wxAuiPaneInfo().Name("view").CenterPane());
  m_aui.AddPane(m_outputBar, wxAuiPaneInfo()
                                 .Name(kOutputPane)
                                 .Bottom()
                                 .BestSize(200, 120)
                                 .MinSize(100, 60)
                                 .CloseButton(true));
  m_trafficBar = new CTrafficBar(this, m_global);
  wxAuiPaneInfo traffic = wxAuiPaneInfo()
                              .Name(kTrafficPane)
                              .Bottom()
                              .Position(1)
                              .BestSize(640, 300)
                              .MinSize(240, 240)  // its controls and three rows
                              .CloseButton(true)
                              .Hide();  // until chosen from the View menu
  // Three times the width of the information output beside it: its
  // controls and columns need the room more than the log lines do.
  traffic.dock_proportion = 3 * m_aui.GetPane(kOutputPane).dock_proportion;
  m_aui.AddPane(m_trafficBar, traffic);
  const std::string layout = CProfile::GetString(kLayoutSection, "Perspective");
  if (!layout.empty()) m_aui.LoadPerspective(wxString::FromUTF8(layout), false);
  DecorateOutputPane();
  m_aui.UpdateKeepingCenter();
}

// A saved layout carries the panes' place and state only: their titles (of
// the language in use) and the output's icon are set again after every load.
void CMainFrame::DecorateOutputPane() {
  m_aui.GetPane(kOutputPane)
      .Caption(Text(m_global, IDS_PANE_OUTPUT))
      .Icon(wxArtProvider::GetBitmap(wxString(BuiltinIconArt(IDB_PANE_OUTPUT)), wxART_MENU));
  m_aui.GetPane(kTrafficPane).Caption(Text(m_global, IDS_TRAFFIC_PANE));
}

BOOL CMainFrame::CreateTrayIcon() {
  if (!wxTaskBarIcon::IsAvailable()) return 0;
  if (!m_tray) m_tray = std::make_unique<CTrayIcon>(*this);
  m_trayCreated = m_tray->SetIcon(
      wxArtProvider::GetIcon(wxString(BuiltinIconArt(m_trayIconId)), wxART_OTHER, wxSize(24, 24)),
      Text(m_global, m_trayTipId));
  return m_trayCreated ? 1 : 0;
}

void CMainFrame::SetTray(UINT iconId, UINT tipId) {
  m_trayIconId = iconId;
  m_trayTipId = tipId;
  if (m_trayCreated) CreateTrayIcon();
}

void CMainFrame::OnTrayRetryTimer() {
  if (!CreateTrayIcon()) m_trayRetryTimer.StartOnce(1000);
}

bool CMainFrame::TimerRunning(int id) const {
  switch (id) {
    case kStartupTimerId: return m_startupTimer.IsRunning();
    case kAutoRunTimerId: return m_autoRunTimer.IsRunning();
    case kTrayRetryTimerId: return m_trayRetryTimer.IsRunning();
    default: return false;
  }
}

// Without a tray there would be no way back to a hidden window: the window
// is only minimised then.
void CMainFrame::HideToTray() {
  if (m_trayCreated) {
    Hide();
  } else {
    Iconize(true);
  }
}

void CMainFrame::RestoreFromTray() {
  Iconize(false);
  Show();
  Iconize(false);
  Raise();
}

wxMenu* CMainFrame::CreateTrayMenu() {
  const auto menu = XTPResourceManager().LoadMenu(IDR_TRAY);
  if (!menu || menu->items.empty()) return nullptr;
  if (IsShown()) Raise();
  // Its entries are enabled as the window's commands are now (Start only
  // while stopped, Stop only while running).
  wxMenu* tray = name_share::BuildMenu(menu->items.front());
  if (tray != nullptr) tray->UpdateUI(GetEventHandler());
  return tray;
}

void CMainFrame::ShowLockStates() {
  static constexpr struct {
    wxKeyCode key;
    const char* text;
  } kLocks[] = {{WXK_CAPITAL, "CAP"}, {WXK_NUMLOCK, "NUM"}, {WXK_SCROLL, "SCRL"}};
  wxStatusBar* bar = GetStatusBar();
  if (bar == nullptr) return;
  for (int pane = 1; pane <= static_cast<int>(std::size(kLocks)); ++pane) {
    const auto& lock = kLocks[pane - 1];
    const wxString text = wxGetKeyState(lock.key) ? wxString(lock.text) : wxString();
    if (bar->GetStatusText(pane) != text) bar->SetStatusText(text, pane);
  }
}

void CMainFrame::SetTitleText(const std::string& title) {
  m_title = wxString::FromUTF8(title);
  ShowTitle();
}

// The title with " *" while the configuration has changes not saved.
void CMainFrame::ShowTitle() {
  const auto* cfg = m_global.Cfg();
  const wxString title = cfg != nullptr && cfg->IsModified() == 1 ? m_title + " *" : m_title;
  if (GetTitle() != title) SetTitle(title);
}

void CMainFrame::AddRecentFile(const std::string& path) {
  m_recent.AddFileToHistory(wxString::FromUTF8(path));
  CProfile::WriteRecentFiles(WithRecentFile(CProfile::RecentFiles(), path));
}

void CMainFrame::SaveLayout() {
  CProfile::WriteString(kLayoutSection, "Perspective", m_aui.SavePerspective().utf8_string());
  SavePlacement();
  CProfile::WriteInt(kBarsSection, "ShowToolbar", GetToolBar() && GetToolBar()->IsShown());
  CProfile::WriteInt(kBarsSection, "ShowStatusBar", GetStatusBar() && GetStatusBar()->IsShown());
}

}  // namespace name_main
