// CBaseBar: the base of the windows that a docking pane holds.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/panel.h>

namespace name_share {

class CBaseBar : public wxPanel {
 public:
  explicit CBaseBar(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
};

}  // namespace name_share
