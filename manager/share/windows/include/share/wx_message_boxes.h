// Message boxes as the toolkit's message dialogs: the MB_* buttons and
// icons mapped, the ID* result returned.
#pragma once

#include "share/window_layer.h"

namespace name_share {

class CWxMessageBoxes : public IMessageBoxes {
 public:
  // From another thread the box is shown on the user-interface thread and
  // this call waits for the answer.
  INT ShowMessageBox(wxWindow* owner, const std::string& text, const std::string& caption,
                     UINT style) override;
};

// The toolkit style for MB_* `style`, and the ID* result for a toolkit answer.
long WxMessageStyle(UINT style);
INT MessageResult(int wxAnswer);

}  // namespace name_share
