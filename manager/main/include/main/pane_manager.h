// The main frame's pane manager: the toolkit's, with the docks at the
// bottom held to the height that leaves the centre pane a least height (a
// layout saved in a taller window would otherwise squeeze it to a row).
#pragma once

#include <wx/aui/aui.h>

namespace name_main {

class CPaneManager : public wxAuiManager {
 public:
  CPaneManager();

  // The centre pane's least height in pixels (0: none).
  void SetLeastCenterHeight(int pixels) { m_leastCenter = pixels; }
  // Shrinks the bottom docks, in proportion, to what the managed window's
  // height leaves above them; then lays the panes out.
  void UpdateKeepingCenter();

 private:
  void LimitBottomDocks();

  int m_leastCenter = 0;
};

}  // namespace name_main
