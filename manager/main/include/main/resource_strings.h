// Texts by id for the windowless core, from the process's resource manager.
#pragma once

#include <share/window_layer.h>

namespace name_main {

class CResourceStrings : public name_share::IStringTable {
 public:
  std::string LoadString(UINT id) const override;
};

}  // namespace name_main
