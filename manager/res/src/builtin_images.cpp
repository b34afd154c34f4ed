// The built-in toolbar 128 and the icons and bitmaps, as stock image names
// of the toolkit's art provider.
#include <map>

#include "res/resource_ids.h"
#include "res/resource_manager.h"

namespace name_res {

// Only IDR_MAINFRAME has a built-in toolbar, and any other id gives null. The template is a
// function-local static built on the first call, so the returned pointer stays valid for the rest
// of the program.
const ToolbarTemplate* BuiltinToolbar(UINT id) {
  // The entries with id 0 and no art name sit between the button groups: file commands, service
  // commands, then settings and about.
  static const ToolbarTemplate mainframe = {
      24,
      {{ID_NEW_CONFIG, "wxART_NEW"},
       {ID_OPEN_CONFIG, "wxART_FILE_OPEN"},
       {ID_SAVE_CONFIG, "wxART_FILE_SAVE"},
       {0, ""},
       {ID_START_SERVICE, "wxART_TICK_MARK"},
       {ID_STOP_SERVICE, "wxART_CROSS_MARK"},
       {ID_CHANGE_CONFIG, "wxART_EDIT"},
       {0, ""},
       {ID_SYS_SETTINGS, "wxART_HELP_SETTINGS"},
       {ID_APP_ABOUT, "wxART_INFORMATION"}}};
  return id == IDR_MAINFRAME ? &mainframe : nullptr;
}

// Maps an icon or bitmap id to its stock art name. An unknown id gives an empty string, which
// callers can test with empty().
std::string BuiltinIconArt(UINT id) {
  static const std::map<UINT, std::string> icons = {
      {IDR_MAINFRAME, "wxART_EXECUTABLE_FILE"},
      {IDI_RUNNING, "wxART_TICK_MARK"},
      {IDI_STOPPED, "wxART_CROSS_MARK"},
      {IDB_PANE_OUTPUT, "wxART_REPORT_VIEW"},
  };
  const auto it = icons.find(id);
  return it == icons.end() ? std::string() : it->second;
}

}  // namespace name_res
