// The configuration dialog as CCfg::Edit runs it: the window layer supplies
// the real dialog, tests supply the change lists.
#pragma once

#include <common/vcom_map_item.h>

#include <vector>

#include "config/cfg_data.h"

namespace name_config {

// What the operator changed, applied to the bridge in this order.
struct CfgChanges {
  std::vector<VComMapItem> modified;  // mappings to QModifyDev, in order
  std::vector<std::size_t> deleted;   // ascending indices into the unedited mapping list
  std::vector<VComMapItem> added;     // mappings to QAddVComMap, in order
};

class ICfgDialog {
 public:
  virtual ~ICfgDialog() = default;
  // Runs the dialog modally on the user-interface thread. `working` is a
  // deep copy of `unedited` (the configuration's own content, not to be
  // changed) for the dialog to edit; `preselected` is a record of
  // `unedited`'s mapping list or null. On OK the dialog leaves the settings
  // and the installed-port list in `working`, fills `changes` and returns
  // true; any other end returns false.
  virtual bool RunModal(CfgData& working, const CfgData& unedited, VComMapItem* preselected,
                        CfgChanges& changes) = 0;
};

}  // namespace name_config
