// The information output.
#include "main/output_bar.h"

#include <wx/sizer.h>

#include <res/resource_ids.h>

namespace name_main {
namespace {

// Room beside a line's text: the cell's own margins.
constexpr int kColumnPadding = 16;

}  // namespace

CInfoListCtrl::CInfoListCtrl(wxWindow* parent)
    : CBaseListCtrl(parent, name_res::IDC_LIST,
                    wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER | wxBORDER_STATIC) {
  AppendColumn("  ", wxLIST_FORMAT_LEFT, 600);
}

// The column starts 600 pixels wide and grows to the longest line (the list
// then scrolls sideways), so that no line is cut short.
void CInfoListCtrl::AddLine(const std::string& line, BOOL focus) {
  const wxString text = wxString::FromUTF8(line);
  const int width = GetTextExtent(text).x + FromDIP(kColumnPadding);
  if (width > GetColumnWidth(0)) SetColumnWidth(0, width);
  const long row = InsertItem(GetItemCount(), text);
  SelectItem(row);
  if (focus) SetFocus();
}

COutputBar::COutputBar(wxWindow* parent) : CBaseBar(parent), m_list(new CInfoListCtrl(this)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_list, 1, wxEXPAND);
  SetSizer(sizer);
}

}  // namespace name_main
