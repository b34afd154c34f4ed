// CTessmManagerView: the main window's client area; its children (the port
// list) fill it.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/panel.h>

#include <vector>

#include <share/base_list_ctrl.h>

namespace name_main {

class CTessmManagerView : public wxPanel {
 public:
  explicit CTessmManagerView(wxWindow* parent);
  void AddChild(name_share::CBaseListCtrl* child);
  // Each child refills; 1 when all succeeded.
  BOOL Refill();
  void Clear();

 private:
  void OnSize(wxSizeEvent& event);

  std::vector<name_share::CBaseListCtrl*> m_children;  // owned by the window tree
  bool m_sized = false;
};

}  // namespace name_main
