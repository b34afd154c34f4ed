// CMainFrame: the menu bar and the toolbar loaded through the resource
// manager, and everything that shows texts read again after a language
// change.
#include "main/main_frame.h"

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <string>
#include <vector>

#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <res/wx_ids.h>
#include <share/popup_menu.h>

#include "main/port_terminal_wnd.h"
#include "main/profile.h"
#include "main/tessm_mglobal.h"
#include "main/traffic_bar.h"
#include "main/vcom_dev_list_ctrl.h"

namespace name_main {

using namespace name_res;

namespace {

wxString Text(CTessmMGlobal& global, UINT id) { return wxString::FromUTF8(global.LoadString(id)); }

// The tooltip part of a command's string (after the newline).
wxString Tooltip(CTessmMGlobal& global, UINT id) {
  const wxString text = Text(global, id);
  return text.AfterFirst('\n').empty() ? text : text.AfterFirst('\n');
}

// A command's status-bar prompt: the part of its string before the
// newline. Strings without a newline are no command prompts (string 32826
// shares its id with a language command), so they give none.
wxString Prompt(CTessmMGlobal& global, UINT id) {
  const wxString text = Text(global, id);
  return text.Contains('\n') ? text.BeforeFirst('\n') : wxString();
}

void SetPrompts(CTessmMGlobal& global, wxMenu& menu) {
  for (wxMenuItem* item : menu.GetMenuItems()) {
    if (item->IsSubMenu()) {
      SetPrompts(global, *item->GetSubMenu());
    } else if (!item->IsSeparator()) {
      item->SetHelp(Prompt(global, SysId(item->GetId())));
    }
  }
}

}  // namespace

// The recent-file list moves from the old File menu to the new one, into a
// sub-menu in place of the resource's placeholder entry (so it stays above
// Exit); the old bar is deleted once the new one is in place.
void CMainFrame::LoadMenuBar() {
  const auto menu = XTPResourceManager().LoadMenu(IDR_MAINFRAME);
  if (!menu) return;
  wxMenuBar* old = GetMenuBar();
  if (m_recentMenu != nullptr) m_recent.RemoveMenu(m_recentMenu);
  wxMenuBar* bar = name_share::BuildMenuBar(*menu);
  bar->SetName(Text(m_global, IDS_MENUBAR_TITLE));
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) SetPrompts(m_global, *bar->GetMenu(i));
  m_recentMenu = new wxMenu;
  wxMenu* fileMenu = bar->GetMenu(0);
  if (wxMenuItem* placeholder = fileMenu->FindItem(WxId(ID_FILE_MRU_FILE1))) {
    const size_t at = static_cast<size_t>(fileMenu->GetMenuItems().IndexOf(placeholder));
    const wxString title = placeholder->GetItemLabel();
    fileMenu->Destroy(placeholder);
    fileMenu->Insert(at, wxID_ANY, title, m_recentMenu);
  } else {
    fileMenu->AppendSubMenu(m_recentMenu, wxString());
  }
  SetMenuBar(bar);
  delete old;
  m_recent.UseMenu(m_recentMenu);
  if (m_recent.GetCount() == 0) {
    const std::vector<std::string> files = CProfile::RecentFiles();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      m_recent.AddFileToHistory(wxString::FromUTF8(*it));
    }
  } else {
    m_recent.AddFilesToMenu(m_recentMenu);
  }
}

void CMainFrame::LoadToolbar() {
  wxToolBar* toolbar = GetToolBar();
  const auto* tmpl = BuiltinToolbar(IDR_MAINFRAME);
  if (toolbar == nullptr || tmpl == nullptr) return;
  toolbar->ClearTools();
  toolbar->SetName(Text(m_global, IDS_TOOLBAR_TITLE));
  const wxSize size(tmpl->imageSize, tmpl->imageSize);
  toolbar->SetToolBitmapSize(size);
  for (const auto& button : tmpl->buttons) {
    if (button.id == 0) {
      toolbar->AddSeparator();
      continue;
    }
    const wxString tip = Tooltip(m_global, button.id);
    toolbar->AddTool(WxId(button.id), tip,
                     wxArtProvider::GetBitmap(wxString(button.art), wxART_TOOLBAR, size), tip,
                     wxITEM_NORMAL)
        ->SetLongHelp(Prompt(m_global, button.id));
  }
  toolbar->Realize();
}

void CMainFrame::RefreshLanguage() {
  LoadMenuBar();
  LoadToolbar();
  m_portList->RefreshColumnTitles();
  FitToPortList();
  // Rows carry texts of the language too ("COM%d", the mapping error).
  if (m_global.Cfg() != nullptr) m_portList->Refill();
  DecorateOutputPane();
  m_trafficBar->RefreshLanguage();
  for (wxWindow* child : GetChildren()) {
    if (auto* terminal = dynamic_cast<CPortTerminalWnd*>(child)) terminal->RefreshLanguage();
  }
  if (m_global.Cfg() != nullptr) {
    m_global.SetFrameTitle(m_global.Cfg()->GetPath());
  } else {
    SetTitleText(m_global.LoadString(IDS_APP_TITLE));
  }
  if (m_trayCreated) CreateTrayIcon();
  SetStatusText(wxEmptyString, 0);
  m_aui.UpdateKeepingCenter();
  SendSizeEvent();
  Refresh();
}

}  // namespace name_main
