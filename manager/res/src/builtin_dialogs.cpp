// The built-in dialog templates the program's own windows use: the progress
// dialog 129. The configuration, settings and about dialogs add theirs here.
#include <map>

#include "res/resource_ids.h"
#include "res/resource_manager.h"

namespace name_res {
namespace {

const std::map<UINT, DialogTemplate>& Dialogs() {
  static const std::map<UINT, DialogTemplate> dialogs = {
      {IDD_PROGRESS,
       {IDD_PROGRESS, "", 0, 0, 218, 43, "宋体", 9,
        {{"msctls_progress32", "", IDC_PROGRESS, 7, 7, 204, 10, 0},
         {"BUTTON", "取消", IDC_CANCEL, 84, 22, 50, 14, 0}}}},
  };
  return dialogs;
}

}  // namespace

const DialogTemplate* CBuiltinResources::LoadDialogTemplate(UINT id) const {
  const auto& dialogs = Dialogs();
  const auto it = dialogs.find(id);
  return it == dialogs.end() ? nullptr : &it->second;
}

}  // namespace name_res
