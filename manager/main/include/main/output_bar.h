// COutputBar and CInfoListCtrl: the information output in docking pane
// 4000, a log of lines kept for the life of the window.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <share/base_bar.h>
#include <share/base_list_ctrl.h>

#include "main/info_output.h"

namespace name_main {

class CInfoListCtrl : public name_share::CBaseListCtrl, public IInfoOutput {
 public:
  explicit CInfoListCtrl(wxWindow* parent);
  // Appends `line` as the last row, selected, focused and visible.
  void AddLine(const std::string& line, BOOL focus) override;
};

class COutputBar : public name_share::CBaseBar {
 public:
  explicit COutputBar(wxWindow* parent);
  CInfoListCtrl& List() { return *m_list; }

 private:
  CInfoListCtrl* m_list;
};

}  // namespace name_main
