// The view: children fill the client area.
#include "main/tessm_manager_view.h"

namespace name_main {

CTessmManagerView::CTessmManagerView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  Bind(wxEVT_SIZE, &CTessmManagerView::OnSize, this);
}

void CTessmManagerView::AddChild(name_share::CBaseListCtrl* child) { m_children.push_back(child); }

BOOL CTessmManagerView::Refill() {
  BOOL all = 1;
  for (auto* child : m_children) all = child->Refill() && all;
  return all;
}

void CTessmManagerView::Clear() {
  for (auto* child : m_children) child->Clear();
}

// After the first sizing only visible children are moved.
void CTessmManagerView::OnSize(wxSizeEvent& event) {
  const wxSize size = GetClientSize();
  for (auto* child : m_children) {
    if (!m_sized || child->IsShown()) child->SetSize(0, 0, size.x, size.y);
  }
  m_sized = true;
  event.Skip();
}

}  // namespace name_main
