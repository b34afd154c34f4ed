// CBaseListCtrl: a report-mode list with selection helpers and the two
// data operations every list of the manager offers (refill, clear).
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/listctrl.h>

#include <vector>

namespace name_share {

class CBaseListCtrl : public wxListCtrl {
 public:
  CBaseListCtrl(wxWindow* parent, int id, long style);

  // Fills the rows from the list's data; 1 on success.
  virtual BOOL Refill() { return 1; }
  // Removes the rows.
  virtual void Clear() {}

  // Every selected row loses its selected and focused states.
  void ClearSelection();
  // Clears the selection, then selects, focuses and shows row `index`.
  void SelectItem(long index);
  // The first selected row, -1 when none is.
  long FirstSelected() const;
  // The selected rows in ascending order; their number.
  INT SelectedItems(std::vector<long>& indices) const;
};

}  // namespace name_share
