// The second copy's hand-over or message.
#include <win32/machine_dir.h>

#include "main/second_copy.h"

#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <share/window_layer.h>

#include "main/hand_over.h"
#include "main/profile.h"
#include "main/startup_rules.h"
#include "main/tessm_manager_app.h"

namespace name_main {

bool ActAsSecondCopy(const std::string& file, name_share::IMessageBoxes& boxes) {
  // A refused machine folder also keeps the instance name from being made.
  if (const auto problem = win32::FindMachineFolderProblem()) {
    boxes.ShowMessageBox(nullptr, "Lorvik: " + MachineFolderProblemText(*problem), "Error", 0x10);
    return false;
  }
  if (!file.empty() && HandOver(OpenCommandText(file))) return true;
  CProfile::InstallLanguage();
  boxes.ShowMessageBox(nullptr, name_res::XTPResourceManager().LoadString(name_res::IDS_ALREADY_RUNNING),
                       "Information", 0x40);
  return false;
}

}  // namespace name_main
