// CVComDevListCtrl: rows from the configuration's mappings, the counter
// refresh, sorting, change and delete.
#include "main/vcom_dev_list_ctrl.h"

#include <common/lvbridge_exports.h>
#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <res/wx_ids.h>
#include <share/popup_menu.h>

#include <algorithm>
#include <cctype>

#include "main/port_row.h"
#include "main/tessm_mglobal.h"

namespace name_main {

// Orders by length first, then case-insensitively, so numbers sort numerically: "9" comes before
// "10". "abc" against "ABD" gives 'c' minus 'd', that is -1.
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

CVComDevListCtrl::CVComDevListCtrl(wxWindow* parent, CTessmMGlobal& global)
    : CBaseListCtrl(parent, name_res::IDC_LIST,
                    wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES),
      m_global(global),
      m_timer(this, kCounterTimerId),
      m_rates(std::make_unique<name_traffic::PortRates>(*m_rateClock)) {
  for (int column = 0; column < kPortColumns; ++column) {
    AppendColumn(wxString::FromUTF8(m_global.LoadString(kPortColumnTitles[column])),
                 wxLIST_FORMAT_LEFT, kPortColumnWidths[column]);
  }
  FitColumnsToTexts();
  // Ticks from the counter timer refresh the byte counts and rates.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RefreshCounters(); }, kCounterTimerId);
  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) { OnHeaderClick(event.GetColumn()); });
  Bind(wxEVT_CONTEXT_MENU, &CVComDevListCtrl::OnContextMenu, this);
  Bind(wxEVT_LIST_ITEM_ACTIVATED, &CVComDevListCtrl::OnActivated, this);
  // Delete removes the selected rows as the delete command does (the main
  // window decides whether it can be chosen now).
  Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& event) {
    // Keys other than Delete continue to the default handling.
    if (event.GetKeyCode() != WXK_DELETE) return event.Skip();
    wxCommandEvent command(wxEVT_MENU, name_res::WxId(name_res::ID_DELETE_DEVICE));
    // Without a main window the key is dropped.
    if (wxWindow* frame = m_global.GetMainWnd()) frame->GetEventHandler()->ProcessEvent(command);
  });
}

// Stopping the timer here keeps a tick from arriving after the rows are gone.
CVComDevListCtrl::~CVComDevListCtrl() { m_timer.Stop(); }

void CVComDevListCtrl::RefreshColumnTitles() {
  for (int column = 0; column < kPortColumns; ++column) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    item.SetText(wxString::FromUTF8(m_global.LoadString(kPortColumnTitles[column])));
    SetColumn(column, item);
  }
  FitColumnsToTexts();
}

int CVComDevListCtrl::ColumnsWidth() {
  int width = 0;
  for (int column = 0; column < kPortColumns; ++column) width += GetColumnWidth(column);
  return width;
}

// A column is at least as wide as its title with room for the sort mark;
// the port column also fits the text of a port without a port device.
void CVComDevListCtrl::FitColumnsToTexts() {
  constexpr int kTitleMargin = 28;
  constexpr int kCellMargin = 12;
  for (int column = 0; column < kPortColumns; ++column) {
    const wxString title = wxString::FromUTF8(m_global.LoadString(kPortColumnTitles[column]));
    // Never narrower than the column's default width.
    int width = std::max(kPortColumnWidths[column], GetTextExtent(title).x + kTitleMargin);
    if (column == kColumnPort) {
      const wxString error = wxString::FromUTF8(m_global.LoadString(name_res::IDS_MAPPING_ERROR));
      width = std::max(width, GetTextExtent(error).x + kCellMargin);
    }
    SetColumnWidth(column, width);
  }
}

wxString CVComDevListCtrl::OnGetItemText(long item, long column) const {
  if (item < 0 || static_cast<size_t>(item) >= m_rows.size() || column < 0 ||
      column >= kPortColumns) {
    return {};
  }
  return wxString::FromUTF8(m_rows[static_cast<size_t>(item)].texts[static_cast<size_t>(column)]);
}

BOOL CVComDevListCtrl::Refill() {
  // Rows always start empty. A missing configuration leaves the list empty but still reports
  // success.
  Clear();
  auto* cfg = m_global.Cfg();
  if (cfg == nullptr) return 1;
  m_rows.reserve(cfg->Data().Mappings().size());
  for (VComMapItem* item : cfg->Data().Mappings()) {
    // Each row points at the configuration's mapping item and holds its cell texts, computed once
    // here.
    m_rows.push_back(PortRowData{item, PortRowTexts(*cfg, *item)});
  }
  // -1 keeps the current sort column and direction; with no sort column chosen the rows stay in
  // mapping order.
  SortByColumn(-1, m_sortAscending);
  SetItemCount(static_cast<long>(m_rows.size()));
  Refresh();
  return 1;
}

void CVComDevListCtrl::Clear() {
  ClearSelection();
  m_rows.clear();
  SetItemCount(0);
  Refresh();
}

VComMapItem* CVComDevListCtrl::RowItem(long row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return nullptr;
  return m_rows[static_cast<size_t>(row)].item;
}

BOOL CVComDevListCtrl::StartCounterRefresh() {
  // Fresh rates, so the first sample after start is measured from a clean baseline; the timer then
  // ticks each second.
  ResetRates();
  m_timer.Start(1000);
  return 1;
}

// Nothing flows once stopped: the rates show 0 again.
void CVComDevListCtrl::StopCounterRefresh() {
  m_timer.Stop();
  ResetRates();
  RefreshCounters();
}

void CVComDevListCtrl::SetRateClock(const name_traffic::Clock& clock) {
  m_rateClock = &clock;
  ResetRates();
}

// Replacing the object discards all earlier samples for every port.
void CVComDevListCtrl::ResetRates() { m_rates = std::make_unique<name_traffic::PortRates>(*m_rateClock); }

void CVComDevListCtrl::RefreshCounters() {
  for (auto& row : m_rows) {
    const LONGLONG rx = row.item->RxBytes.load(std::memory_order_relaxed);
    const LONGLONG tx = row.item->TxBytes.load(std::memory_order_relaxed);
    // Sample takes the transmit count before the receive count.
    m_rates->Sample(row.item->PortNo, tx, rx);
    const auto rate = m_rates->Of(row.item->PortNo);
    row.texts[kColumnRx] = CounterText(rx);
    row.texts[kColumnTx] = CounterText(tx);
    row.texts[kColumnRxRate] = RateText(rate.rxPerSecond);
    row.texts[kColumnTxRate] = RateText(rate.txPerSecond);
    row.texts[kColumnPassedOver] = CounterText(row.item->PassedOver.load(std::memory_order_relaxed));
  }
  // Texts of all rows are updated, but only the visible range is redrawn, clamped to the last row.
  if (m_rows.empty()) return;
  const long top = std::max(0L, GetTopItem());
  const long last = std::min(static_cast<long>(m_rows.size()) - 1, top + GetCountPerPage());
  RefreshItems(top, last);
}

void CVComDevListCtrl::OnHeaderClick(int column) {
  // Clicking the sorted column again flips its direction; any other column starts ascending.
  const bool ascending = column == m_sortColumn ? !m_sortAscending : true;
  SortByColumn(column, ascending);
}

void CVComDevListCtrl::SortByColumn(int column, bool ascending) {
  if (column >= 0) {
    m_sortColumn = column;
    m_sortAscending = ascending;
  }
  // Without a valid sort column neither the indicator nor the order changes.
  if (m_sortColumn < 0 || m_sortColumn >= kPortColumns) return;
  ShowSortIndicator(m_sortColumn, m_sortAscending);
  SortRows();
  Refresh();
}

void CVComDevListCtrl::SortRows() {
  const size_t column = static_cast<size_t>(m_sortColumn);
  const int direction = m_sortAscending ? 1 : -1;
  // A stable sort keeps equal rows in their previous order; direction -1 reverses the comparison
  // for descending order.
  std::stable_sort(m_rows.begin(), m_rows.end(), [&](const PortRowData& a, const PortRowData& b) {
    return direction * CompareLengthFirst(a.texts[column], b.texts[column]) < 0;
  });
}

void CVComDevListCtrl::ChangeConfig() {
  auto* cfg = m_global.Cfg();
  if (cfg == nullptr) return;
  const long first = FirstSelected();
  // With nothing selected the editor gets nullptr. A result of 1 rebuilds the rows from the
  // configuration.
  if (cfg->Edit(first >= 0 ? RowItem(first) : nullptr) == 1) {
    Clear();
    Refill();
  }
}

void CVComDevListCtrl::DeleteSelected() {
  auto* cfg = m_global.Cfg();
  std::vector<long> selected;
  // With nothing selected the configuration is not marked modified.
  if (cfg == nullptr || SelectedItems(selected) == 0) return;
  cfg->SetModified(1);
  ClearSelection();
  // Going from the last selected index backwards keeps the earlier indices pointing at the same
  // rows while rows are erased (given ascending selection indices).
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    // The item is taken before its row is erased, since RowItem reads from m_rows.
    VComMapItem* item = RowItem(*it);
    m_rows.erase(m_rows.begin() + *it);
    cfg->RemoveMapping(item);
    QDelVComMap(item, 1);
  }
  SetItemCount(static_cast<long>(m_rows.size()));
  Refresh();
}

void CVComDevListCtrl::OnContextMenu(wxContextMenuEvent&) {
  // Shows submenu 1 of the popup resource; its commands go to the main window.
  name_share::ShowPopupMenu(name_res::IDR_POPUP, 1, m_global.GetMainWnd());
}

void CVComDevListCtrl::OnActivated(wxListEvent&) {
  auto* cfg = m_global.Cfg();
  // Activating a row opens the editor only while the service is not running.
  if (cfg != nullptr && !cfg->IsServiceRunning()) ChangeConfig();
}

}  // namespace name_main
