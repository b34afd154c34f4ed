// The customisation sheet.
#include "main/customize_sheet.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>

#include <res/resource_ids.h>
#include <res/resource_manager.h>

#include "main/profile.h"

namespace name_main {

using namespace name_res;

namespace {

constexpr char kSection[] = "CommandBars";

// Looks up a resource string by id and converts it from UTF-8.
wxString Text(UINT id) { return wxString::FromUTF8(XTPResourceManager().LoadString(id)); }

// A menu text without its access-key mark ("&File", "文件(&F)") and shortcut.
std::string PlainTitle(const std::string& title) {
  return wxStripMenuCodes(wxString::FromUTF8(title), wxStrip_Menu).utf8_string();
}

// The command entries below `item`, as plain texts.
void CollectCommands(const MenuItem& item, std::vector<std::string>& out) {
  // Submenus are walked recursively, so only their leaf commands are listed, never the submenu
  // titles; separators are left out.
  for (const auto& child : item.children) {
    if (child.IsPopup()) {
      CollectCommands(child, out);
    } else if (!child.IsSeparator()) {
      out.push_back(PlainTitle(child.text));
    }
  }
}

}  // namespace

CCustomizeSheet::CCustomizeSheet(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Text(IDS_CUST_TITLE), wxDefaultPosition, wxSize(460, 360)),
      m_pages(new wxNotebook(this, wxID_ANY)) {
  m_pages->AddPage(MakeCommandsPage(), Text(IDS_CUST_COMMANDS));
  m_pages->AddPage(MakeOptionsPage(), Text(IDS_CUST_OPTIONS));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_pages, 1, wxEXPAND | wxALL, 8);
  sizer->Add(new wxButton(this, wxID_OK, Text(IDS_CUST_CLOSE)), 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizer(sizer);
  // Settings are saved only when OK is pressed. Skip then lets the dialog's default OK handling
  // close it.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    Apply();
    event.Skip();
  }, wxID_OK);
  // Shows the first menu's commands at opening; this needs the list boxes made by MakeCommandsPage
  // above.
  SelectCategory(0);
}

wxWindow* CCustomizeSheet::MakeOptionsPage() {
  auto* page = new wxPanel(m_pages);
  m_showText = new wxCheckBox(page, wxID_ANY, Text(IDS_CUST_SHOW_TEXT));
  m_showTips = new wxCheckBox(page, wxID_ANY, Text(IDS_CUST_SHOW_TIPS));
  // A missing profile key reads as 1, so both options start checked.
  m_showText->SetValue(CProfile::GetInt(kSection, "ShowText", 1) != 0);
  m_showTips->SetValue(CProfile::GetInt(kSection, "ShowTips", 1) != 0);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_showText, 0, wxALL, 8);
  sizer->Add(m_showTips, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  page->SetSizer(sizer);
  return page;
}

wxWindow* CCustomizeSheet::MakeCommandsPage() {
  auto* page = new wxPanel(m_pages);
  m_categories = new wxListBox(page, wxID_ANY);
  m_commands = new wxListBox(page, wxID_ANY);
  // One category per top-level menu, in menu order, then three fixed ones. With N menus, index N
  // is all commands, N+1 the menu titles, and N+2 the new menu. If the menu fails to load, only
  // the fixed three appear.
  if (const auto menu = XTPResourceManager().LoadMenu(IDR_MAINFRAME)) {
    for (const auto& item : menu->items) m_categories->Append(wxString::FromUTF8(PlainTitle(item.text)));
  }
  m_categories->Append(Text(IDS_CUST_ALL_COMMANDS));
  m_categories->Append(Text(IDS_CUST_BUILTIN_MENUS));
  m_categories->Append(Text(IDS_CUST_NEW_MENU));
  m_categories->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { SelectCategory(event.GetSelection()); });
  // The commands column takes twice the spare width of the categories column. Only the row with
  // the list boxes grows in height; the labels stay one line.
  auto* grid = new wxFlexGridSizer(2, 2, 4, 8);
  grid->AddGrowableCol(0, 1);
  grid->AddGrowableCol(1, 2);
  grid->AddGrowableRow(1);
  grid->Add(new wxStaticText(page, wxID_ANY, Text(IDS_CUST_CATEGORIES)));
  grid->Add(new wxStaticText(page, wxID_ANY, Text(IDS_CUST_COMMAND_LIST)));
  grid->Add(m_categories, 1, wxEXPAND);
  grid->Add(m_commands, 1, wxEXPAND);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 1, wxEXPAND | wxALL, 8);
  page->SetSizer(sizer);
  return page;
}

// The menu is loaded again on each call. E.g. with 4 menus: 0..3 give one menu's commands, 4 all
// of them, 5 the menu titles, and 6 or any other index an empty list.
void CCustomizeSheet::SelectCategory(int index) {
  m_categories->SetSelection(index);
  m_commands->Clear();
  const auto menu = XTPResourceManager().LoadMenu(IDR_MAINFRAME);
  if (!menu) return;
  std::vector<std::string> commands;
  const int menus = static_cast<int>(menu->items.size());
  if (index >= 0 && index < menus) {
    CollectCommands(menu->items[static_cast<size_t>(index)], commands);
  } else if (index == menus) {
    for (const auto& item : menu->items) CollectCommands(item, commands);
  } else if (index == menus + 1) {
    for (const auto& item : menu->items) commands.push_back(PlainTitle(item.text));
  }
  for (const auto& text : commands) m_commands->Append(wxString::FromUTF8(text));
}

std::vector<std::string> CCustomizeSheet::ShownCommands() const {
  std::vector<std::string> shown;
  for (unsigned i = 0; i < m_commands->GetCount(); ++i) shown.push_back(m_commands->GetString(i).utf8_string());
  return shown;
}

void CCustomizeSheet::Apply() {
  CProfile::WriteInt(kSection, "ShowText", m_showText->GetValue() ? 1 : 0);
  CProfile::WriteInt(kSection, "ShowTips", m_showTips->GetValue() ? 1 : 0);
  // Tooltips are switched for the whole application, not only for this frame.
  wxToolTip::Enable(m_showTips->GetValue());
  auto* frame = dynamic_cast<wxFrame*>(GetParent());
  // The toolbar text option takes effect only when the parent is a frame that has a toolbar; the
  // profile values above are written in any case.
  if (frame == nullptr || frame->GetToolBar() == nullptr) return;
  wxToolBar* toolbar = frame->GetToolBar();
  toolbar->SetWindowStyleFlag(m_showText->GetValue() ? toolbar->GetWindowStyleFlag() | wxTB_TEXT
                                                     : toolbar->GetWindowStyleFlag() & ~wxTB_TEXT);
  // Realize rebuilds the toolbar with the changed text flag, and the size event lays the frame out
  // again for the toolbar's new height.
  toolbar->Realize();
  frame->SendSizeEvent();
}

}  // namespace name_main
