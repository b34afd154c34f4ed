// Menus from menu resources, and the pop-up menu at the cursor.
#pragma once

#include <win32/types.h>

#include <res/templates.h>

class wxMenu;
class wxMenuBar;
class wxWindow;

namespace name_share {

// A toolkit menu of the entries of `popup` (command ids through WxId).
wxMenu* BuildMenu(const name_res::MenuItem& popup);
// A menu bar of the top-level entries of `menu`.
wxMenuBar* BuildMenuBar(const name_res::MenuTemplate& menu);

// Loads menu `menuId` through the resource manager and, when it loaded,
// brings `owner` to the front and tracks its sub-menu `position` at the
// cursor with `owner` as the command target.
void ShowPopupMenu(UINT menuId, INT position, wxWindow* owner);

}  // namespace name_share
