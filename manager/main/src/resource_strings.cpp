// Texts for the core from the resource manager.
#include "main/resource_strings.h"

#include <res/resource_manager.h>

namespace name_main {

std::string CResourceStrings::LoadString(UINT id) const {
  return name_res::XTPResourceManager().LoadString(id);
}

}  // namespace name_main
