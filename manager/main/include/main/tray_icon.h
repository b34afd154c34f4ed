// The tray icon: a double-click shows or hides the main window, a single
// click brings a hidden or minimised window back, the right button pops up
// the tray menu 145 (whose commands go to the main window).
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/taskbar.h>
#include <wx/timer.h>

namespace name_main {

class CMainFrame;

class CTrayIcon : public wxTaskBarIcon {
 public:
  explicit CTrayIcon(CMainFrame& frame);

 protected:
  wxMenu* CreatePopupMenu() override;

 private:
  // The desktop reports every click; a second one within the double-click
  // time makes a double-click, otherwise the single click acts when that
  // time is over.
  void OnClick();
  void OnSingleClick();

  CMainFrame& m_frame;
  wxTimer m_clickTimer;
};

}  // namespace name_main
