// The tray icon's mouse handling.
#include "main/tray_icon.h"

#include <wx/menu.h>
#include <wx/settings.h>

#include <res/resource_ids.h>
#include <res/wx_ids.h>

#include "main/main_frame.h"

namespace name_main {

namespace {

// Used when the system reports no usable double-click interval.
constexpr int kFallbackDoubleClickMs = 400;

int DoubleClickMs() {
  const int ms = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
  return ms > 0 ? ms : kFallbackDoubleClickMs;
}

}  // namespace

CTrayIcon::CTrayIcon(CMainFrame& frame) : m_frame(frame), m_clickTimer(this) {
  Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { OnClick(); });
  // The toolkit's double-click event is swallowed; OnClick tells single from double clicks itself.
  Bind(wxEVT_TASKBAR_LEFT_DCLICK, [](wxTaskBarIconEvent&) {});
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnSingleClick(); });
  // The menu's commands and their enabled state are the main window's.
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
    m_frame.GetEventHandler()->ProcessEvent(event);
  });
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
    m_frame.GetEventHandler()->ProcessEvent(event);
  });
}

wxMenu* CTrayIcon::CreatePopupMenu() { return m_frame.CreateTrayMenu(); }

void CTrayIcon::OnClick() {
  // A second press while the timer still runs counts as a double click: the pending single click
  // is cancelled and show/hide is sent to the main window.
  if (m_clickTimer.IsRunning()) {
    m_clickTimer.Stop();
    wxCommandEvent command(wxEVT_MENU, name_res::WxId(name_res::ID_TRAY_SHOW_HIDE));
    m_frame.GetEventHandler()->ProcessEvent(command);
    return;
  }
  // The first press only arms the timer; if it expires first, OnSingleClick handles a single
  // click.
  m_clickTimer.StartOnce(DoubleClickMs());
}

void CTrayIcon::OnSingleClick() {
  // A single click only brings back a hidden or minimised window; on a shown one it does nothing.
  if (!m_frame.IsShown() || m_frame.IsIconized()) m_frame.RestoreFromTray();
}

}  // namespace name_main
