// Resource records as data: menus, toolbars, dialog templates and icons,
// whether built in or read from a language file.
#pragma once

#include <win32/types.h>

#include <string>
#include <vector>

namespace name_res {

// One menu entry: a command (id not 0), a separator (id 0, no children, no
// text) or a sub-menu (children).
struct MenuItem {
  std::string text;  // "&" marks the access key
  UINT id = 0;
  std::vector<MenuItem> children;
  bool IsSeparator() const { return id == 0 && children.empty() && text.empty(); }
  bool IsPopup() const { return !children.empty(); }
};

// A menu: its top-level entries (menu-bar titles or the sub-menus of a
// pop-up resource).
struct MenuTemplate {
  std::vector<MenuItem> items;
};

// A toolbar: command ids in order, 0 for a separator, each with its image.
struct ToolbarButton {
  UINT id = 0;
  std::string art;  // the toolkit's stock image name ("wxART_NEW")
};
struct ToolbarTemplate {
  int imageSize = 24;
  std::vector<ToolbarButton> buttons;
};

// Window styles a control of a dialog template may carry.
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_ETCHEDHORZ = 0x0010;
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD WS_DISABLED_STYLE = 0x08000000;

// One control of a dialog template; position and size in dialog units.
struct DialogControl {
  std::string windowClass;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "SysListView32", "msctls_progress32"
  std::string text;
  UINT id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
  UINT resource = 0;  // not 0: the control shows that resource (an icon) instead of its text
};

// A dialog template; position and size in dialog units of its font.
struct DialogTemplate {
  UINT id = 0;
  std::string caption;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string fontName;
  int fontSize = 9;
  std::vector<DialogControl> controls;
};

}  // namespace name_res
