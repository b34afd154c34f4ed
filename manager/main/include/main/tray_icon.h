// The tray icon: a double-click shows or hides the main window, the right
// button pops up the tray menu 145.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/taskbar.h>

namespace name_main {

class CMainFrame;

class CTrayIcon : public wxTaskBarIcon {
 public:
  explicit CTrayIcon(CMainFrame& frame);
};

}  // namespace name_main
