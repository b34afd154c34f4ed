// CBaseListCtrl: selection helpers.
#include "share/base_list_ctrl.h"

namespace name_share {

CBaseListCtrl::CBaseListCtrl(wxWindow* parent, int id, long style)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style) {}

// The walk starts from -1 and each search resumes after row i. Clearing row i's state does not
// change which later rows are selected, so each selected row is visited once.
void CBaseListCtrl::ClearSelection() {
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    SetItemState(i, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
}

// Clearing first leaves exactly this row selected; EnsureVisible then scrolls it into view.
void CBaseListCtrl::SelectItem(long index) {
  ClearSelection();
  SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  EnsureVisible(index);
}

long CBaseListCtrl::FirstSelected() const {
  return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// The vector is cleared first, so the result holds only the current selection.
INT CBaseListCtrl::SelectedItems(std::vector<long>& indices) const {
  indices.clear();
  for (long i = FirstSelected(); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    indices.push_back(i);
  }
  return static_cast<INT>(indices.size());
}

}  // namespace name_share
