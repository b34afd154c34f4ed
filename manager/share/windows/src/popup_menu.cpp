// Menus from menu resources.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "share/popup_menu.h"

#include <memory>

#include <wx/menu.h>
#include <wx/window.h>

#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <res/wx_ids.h>

namespace name_share {

// Recurses into pop-up entries, so nested sub-menus are built depth-first. The caller owns the
// returned menu. IsCheckCommand on an entry's id decides whether it becomes a check item.
wxMenu* BuildMenu(const name_res::MenuItem& popup) {
  auto* menu = new wxMenu;
  for (const auto& item : popup.children) {
    if (item.IsSeparator()) {
      menu->AppendSeparator();
    } else if (item.IsPopup()) {
      menu->AppendSubMenu(BuildMenu(item), wxString::FromUTF8(item.text));
    } else {
      menu->Append(name_res::WxId(item.id), wxString::FromUTF8(item.text), wxString(),
                   name_res::IsCheckCommand(item.id) ? wxITEM_CHECK : wxITEM_NORMAL);
    }
  }
  return menu;
}

// Each top-level entry becomes one menu, and the bar owns it once it is appended.
wxMenuBar* BuildMenuBar(const name_res::MenuTemplate& menu) {
  auto* bar = new wxMenuBar;
  for (const auto& item : menu.items) {
    bar->Append(BuildMenu(item), wxString::FromUTF8(item.text));
  }
  return bar;
}

void ShowPopupMenu(UINT menuId, INT position, wxWindow* owner) {
  const auto menu = name_res::XTPResourceManager().LoadMenu(menuId);
  // A menu that did not load, a null owner, or a position outside the top-level entries shows
  // nothing.
  if (!menu || owner == nullptr || position < 0 ||
      position >= static_cast<INT>(menu->items.size())) {
    return;
  }
  // The unique_ptr frees the pop-up after PopupMenu returns, because PopupMenu does not take
  // ownership.
  std::unique_ptr<wxMenu> popup(BuildMenu(menu->items[static_cast<size_t>(position)]));
  owner->Raise();
  owner->PopupMenu(popup.get());
}

}  // namespace name_share
