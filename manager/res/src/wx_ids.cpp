// The one table between the system's ids and the toolkit's.
#include "res/wx_ids.h"

#include <wx/defs.h>

#include <algorithm>
#include <iterator>

#include "res/resource_ids.h"

namespace name_res {
namespace {

// Every system id at or above the toolkit's limit that a window uses; the
// toolkit id is kBase + the position in this table.
constexpr UINT kHighIds[] = {
    ID_NEW_CONFIG, ID_OPEN_CONFIG, ID_SAVE_CONFIG, ID_SAVE_CONFIG_AS, ID_START_SERVICE,
    ID_STOP_SERVICE, ID_SYS_SETTINGS, ID_CHANGE_CONFIG, ID_ENABLE_VCOM, ID_DISABLE_VCOM,
    ID_ENABLE_DEVICE, ID_DISABLE_DEVICE, ID_DELETE_DEVICE, ID_INFO_BAR, ID_TRAY_SHOW_HIDE,
    ID_HELP_USE, ID_LANG_CHINESE, ID_LANG_ENGLISH, ID_CHECK_UPDATE, ID_CUSTOMIZE, ID_APP_ABOUT,
    ID_APP_EXIT, ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 1, ID_FILE_MRU_FILE1 + 2,
    ID_FILE_MRU_FILE1 + 3, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_PORT_TERMINAL, ID_TRAFFIC_PANE};
constexpr int kBase = wxID_HIGHEST + 1000;
constexpr UINT kLowLimit = 5000;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

}  // namespace

int WxId(UINT sysId) {
  if (sysId == kIdOk) return wxID_OK;
  if (sysId == kIdCancel) return wxID_CANCEL;
  if (sysId < kLowLimit) return static_cast<int>(sysId);
  const auto it = std::find(std::begin(kHighIds), std::end(kHighIds), sysId);
  if (it == std::end(kHighIds)) return wxID_ANY;
  return kBase + static_cast<int>(it - std::begin(kHighIds));
}

UINT SysId(int wxId) {
  if (wxId == wxID_OK) return kIdOk;
  if (wxId == wxID_CANCEL) return kIdCancel;
  if (wxId >= 0 && wxId < static_cast<int>(kLowLimit)) return static_cast<UINT>(wxId);
  const int index = wxId - kBase;
  if (index < 0 || index >= static_cast<int>(std::size(kHighIds))) return 0;
  return kHighIds[static_cast<size_t>(index)];
}

}  // namespace name_res
