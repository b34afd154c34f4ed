// The pane manager's limit on the bottom docks.
#include "main/pane_manager.h"

namespace name_main {

CPaneManager::CPaneManager() {
  // Bound handlers run before the toolkit's own sizing of the panes.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    LimitBottomDocks();
    event.Skip();
  });
}

void CPaneManager::UpdateKeepingCenter() {
  LimitBottomDocks();
  Update();
}

void CPaneManager::LimitBottomDocks() {
  wxWindow* window = GetManagedWindow();
  if (window == nullptr || m_leastCenter <= 0) return;
  const int room = window->GetClientSize().y - m_leastCenter;
  int total = 0;
  for (size_t i = 0; i < m_docks.GetCount(); ++i) {
    if (m_docks[i].dock_direction == wxAUI_DOCK_BOTTOM) total += m_docks[i].size;
  }
  if (room <= 0 || total <= room) return;
  for (size_t i = 0; i < m_docks.GetCount(); ++i) {
    wxAuiDockInfo& dock = m_docks[i];
    if (dock.dock_direction == wxAUI_DOCK_BOTTOM) dock.size = dock.size * room / total;
  }
}

}  // namespace name_main
