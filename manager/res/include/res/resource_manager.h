// The process's resource manager: texts, menus and dialog templates by id.
// The built-in resources serve until a language resource manager is
// installed in front of them (it falls back to the built-in ones per request).
#pragma once

#include <win32/types.h>

#include <optional>
#include <string>
#include <vector>

#include "res/templates.h"

namespace name_res {

class IResourceManager {
 public:
  virtual ~IResourceManager() = default;
  // The text of string `id`; empty when no resource has it.
  virtual std::string LoadString(UINT id) const = 0;
  // Menu `id`; none when no resource has it.
  virtual std::optional<MenuTemplate> LoadMenu(UINT id) const = 0;
  // Dialog template `id`; null when no resource has it. The template stays
  // valid while this manager is installed.
  virtual const DialogTemplate* LoadDialogTemplate(UINT id) const = 0;
};

// The built-in resources (simplified Chinese).
class CBuiltinResources final : public IResourceManager {
 public:
  std::string LoadString(UINT id) const override;
  std::optional<MenuTemplate> LoadMenu(UINT id) const override;
  const DialogTemplate* LoadDialogTemplate(UINT id) const override;
};

// The resource manager in use (the built-in resources until another is
// installed). Called on the user-interface thread.
IResourceManager& XTPResourceManager();
// Installs `manager` (not owned; null: the built-in resources again).
void SetResourceManager(IResourceManager* manager);
CBuiltinResources& BuiltinResources();

// The name to show for card type `code`: the resource manager's string
// IDS_DEVTYPE_NAME_BASE + code when it has one, else `fileName` (the name
// "devtype.ini" gives).
std::string DevTypeName(BYTE code, const std::string& fileName);

// Toolbars and icons are not translated: they come from here only.
const ToolbarTemplate* BuiltinToolbar(UINT id);
// The stock image name of icon or bitmap `id`; empty when there is none.
std::string BuiltinIconArt(UINT id);

// The built-in text of `id`, none when there is none (the language
// resource manager's fallback).
std::optional<std::string> BuiltinString(UINT id);

// The ids of the built-in strings, menus and dialogs, ascending (what a
// complete language file defines).
std::vector<UINT> BuiltinStringIds();
std::vector<UINT> BuiltinMenuIds();
std::vector<UINT> BuiltinDialogIds();

}  // namespace name_res
