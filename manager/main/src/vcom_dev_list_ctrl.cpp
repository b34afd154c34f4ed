// CVComDevListCtrl: rows from the configuration's mappings, the counter
// refresh, sorting, change and delete.
#include "main/vcom_dev_list_ctrl.h"

#include <common/lvbridge_exports.h>
#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <share/popup_menu.h>

#include <algorithm>
#include <cctype>

#include "main/port_row.h"
#include "main/tessm_mglobal.h"

namespace name_main {

int CompareLengthFirst(const std::string& first, const std::string& second) {
  if (first.size() != second.size()) {
    return static_cast<int>(first.size()) - static_cast<int>(second.size());
  }
  for (size_t i = 0; i < first.size(); ++i) {
    const int a = std::tolower(static_cast<unsigned char>(first[i]));
    const int b = std::tolower(static_cast<unsigned char>(second[i]));
    if (a != b) return a - b;
  }
  return 0;
}

namespace {

// The list's comparison routine: sort type 5 with the direction as sign.
int wxCALLBACK CompareRows(wxIntPtr first, wxIntPtr second, wxIntPtr direction) {
  const auto* a = reinterpret_cast<const PortRowData*>(first);
  const auto* b = reinterpret_cast<const PortRowData*>(second);
  const int result = CompareLengthFirst(a->sortText, b->sortText);
  return direction > 0 ? result : -result;
}

}  // namespace

CVComDevListCtrl::CVComDevListCtrl(wxWindow* parent, CTessmMGlobal& global)
    : CBaseListCtrl(parent, name_res::IDC_LIST, wxLC_REPORT | wxLC_HRULES | wxLC_VRULES),
      m_global(global),
      m_timer(this, kCounterTimerId) {
  for (int column = 0; column < kPortColumns; ++column) {
    AppendColumn(wxString::FromUTF8(m_global.LoadString(kPortColumnTitles[column])),
                 wxLIST_FORMAT_LEFT, kPortColumnWidths[column]);
  }
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RefreshCounters(); }, kCounterTimerId);
  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) { OnHeaderClick(event.GetColumn()); });
  Bind(wxEVT_CONTEXT_MENU, &CVComDevListCtrl::OnContextMenu, this);
  Bind(wxEVT_LIST_ITEM_ACTIVATED, &CVComDevListCtrl::OnActivated, this);
}

CVComDevListCtrl::~CVComDevListCtrl() { m_timer.Stop(); }

void CVComDevListCtrl::RefreshColumnTitles() {
  for (int column = 0; column < kPortColumns; ++column) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    item.SetText(wxString::FromUTF8(m_global.LoadString(kPortColumnTitles[column])));
    SetColumn(column, item);
  }
}

void CVComDevListCtrl::AppendRow(VComMapItem* item) {
  const auto texts = PortRowTexts(*m_global.Cfg(), *item);
  const long row = InsertItem(GetItemCount(), wxString::FromUTF8(texts[0]));
  for (int column = 1; column < kPortColumns; ++column) {
    SetItem(row, column, wxString::FromUTF8(texts[static_cast<size_t>(column)]));
  }
  m_rows.push_back(std::make_unique<PortRowData>(PortRowData{item, {}}));
  SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(m_rows.back().get()));
}

BOOL CVComDevListCtrl::Refill() {
  Clear();
  auto* cfg = m_global.Cfg();
  if (cfg == nullptr) return 1;
  Freeze();
  for (VComMapItem* item : cfg->Data().Mappings()) AppendRow(item);
  SortByColumn(-1, m_sortAscending);
  Thaw();
  return 1;
}

void CVComDevListCtrl::Clear() {
  DeleteAllItems();
  m_rows.clear();
}

VComMapItem* CVComDevListCtrl::RowItem(long row) const {
  auto* data = reinterpret_cast<PortRowData*>(GetItemData(row));
  return data != nullptr ? data->item : nullptr;
}

BOOL CVComDevListCtrl::StartCounterRefresh() {
  m_timer.Start(1000);
  return 1;
}

void CVComDevListCtrl::StopCounterRefresh() {
  m_timer.Stop();
  RefreshCounters();
}

void CVComDevListCtrl::RefreshCounters() {
  Freeze();
  const long count = GetItemCount();
  for (long row = 0; row < count; ++row) {
    const VComMapItem* item = RowItem(row);
    if (item == nullptr) continue;
    SetItem(row, kColumnRx, CounterText(item->RxBytes.load(std::memory_order_relaxed)));
    SetItem(row, kColumnTx, CounterText(item->TxBytes.load(std::memory_order_relaxed)));
  }
  Thaw();
}

void CVComDevListCtrl::OnHeaderClick(int column) {
  const bool ascending = column == m_sortColumn ? !m_sortAscending : true;
  SortByColumn(column, ascending);
}

void CVComDevListCtrl::SortByColumn(int column, bool ascending) {
  if (column >= 0) {
    m_sortColumn = column;
    m_sortAscending = ascending;
  }
  if (m_sortColumn < 0 || m_sortColumn >= kPortColumns) return;
  const long count = GetItemCount();
  for (long row = 0; row < count; ++row) {
    auto* data = reinterpret_cast<PortRowData*>(GetItemData(row));
    data->sortText = GetItemText(row, m_sortColumn).utf8_string();
  }
  ShowSortIndicator(m_sortColumn, m_sortAscending);
  SortItems(CompareRows, m_sortAscending ? 5 : -5);
}

void CVComDevListCtrl::ChangeConfig() {
  auto* cfg = m_global.Cfg();
  if (cfg == nullptr) return;
  const long first = FirstSelected();
  if (cfg->Edit(first >= 0 ? RowItem(first) : nullptr) == 1) {
    Clear();
    Refill();
  }
}

void CVComDevListCtrl::DeleteSelected() {
  auto* cfg = m_global.Cfg();
  std::vector<long> selected;
  if (cfg == nullptr || SelectedItems(selected) == 0) return;
  cfg->SetModified(1);
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    VComMapItem* item = RowItem(*it);
    auto* data = reinterpret_cast<PortRowData*>(GetItemData(*it));
    DeleteItem(*it);
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                [data](const auto& row) { return row.get() == data; }),
                 m_rows.end());
    cfg->RemoveMapping(item);
    QDelVComMap(item, 1);
  }
}

void CVComDevListCtrl::OnContextMenu(wxContextMenuEvent&) {
  name_share::ShowPopupMenu(name_res::IDR_POPUP, 1, m_global.GetMainWnd());
}

void CVComDevListCtrl::OnActivated(wxListEvent&) {
  auto* cfg = m_global.Cfg();
  if (cfg != nullptr && !cfg->IsServiceRunning()) ChangeConfig();
}

}  // namespace name_main
