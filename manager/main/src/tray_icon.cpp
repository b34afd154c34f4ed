// The tray icon's mouse handling.
#include "main/tray_icon.h"

#include <res/resource_ids.h>
#include <res/wx_ids.h>

#include "main/main_frame.h"

namespace name_main {

CTrayIcon::CTrayIcon(CMainFrame& frame) {
  Bind(wxEVT_TASKBAR_LEFT_DCLICK, [&frame](wxTaskBarIconEvent&) {
    wxCommandEvent command(wxEVT_MENU, name_res::WxId(name_res::ID_TRAY_SHOW_HIDE));
    frame.GetEventHandler()->ProcessEvent(command);
  });
  Bind(wxEVT_TASKBAR_RIGHT_UP, [&frame](wxTaskBarIconEvent&) { frame.ShowTrayMenu(); });
}

}  // namespace name_main
