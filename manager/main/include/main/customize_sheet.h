// The customisation sheet (command 35001): an options page (text below the
// toolbar's icons, tooltips) and a commands page whose categories are the
// menus of menu 128, all commands, the built-in menus and a new menu. The
// options are kept in the profile under "CommandBars".
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxCheckBox;
class wxListBox;
class wxNotebook;

namespace name_main {

class CCustomizeSheet : public wxDialog {
 public:
  explicit CCustomizeSheet(wxWindow* parent);

  wxNotebook& Pages() { return *m_pages; }
  // Shows the commands of category `index` in the commands list.
  void SelectCategory(int index);
  std::vector<std::string> ShownCommands() const;
  // Stores the options in the profile and applies them to the frame's toolbar.
  void Apply();

 private:
  wxWindow* MakeOptionsPage();
  wxWindow* MakeCommandsPage();

  wxNotebook* m_pages;
  wxCheckBox* m_showText = nullptr;
  wxCheckBox* m_showTips = nullptr;
  wxListBox* m_categories = nullptr;
  wxListBox* m_commands = nullptr;
};

}  // namespace name_main
