// CVComDevListCtrl: the port list, one row per mapping of the current
// configuration, its two byte counters and the byte rates beside them
// refreshed every second while the service runs; sorted by any column
// (length first, then text). The list keeps its rows' texts itself and the
// control asks for the visible ones (a virtual list), so a refresh of 2047
// rows rewrites four texts per row and repaints only what is on the screen.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/timer.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <common/vcom_map_item.h>
#include <share/base_list_ctrl.h>
#include <traffic/port_rates.h>

#include "main/port_row.h"

namespace name_main {

class CTessmMGlobal;

// One row: its mapping (the bridge's record, not owned) and its texts.
struct PortRowData {
  VComMapItem* item;
  std::array<std::string, kPortColumns> texts;
};

class CVComDevListCtrl : public name_share::CBaseListCtrl {
 public:
  static constexpr int kCounterTimerId = 10;

  CVComDevListCtrl(wxWindow* parent, CTessmMGlobal& global);
  ~CVComDevListCtrl() override;

  BOOL Refill() override;
  void Clear() override;
  // Titles read again (after a language change); columns widened to fit them.
  void RefreshColumnTitles();
  // The width of all columns together.
  int ColumnsWidth();

  BOOL StartCounterRefresh();
  void StopCounterRefresh();
  bool CounterRefreshRunning() const { return m_timer.IsRunning(); }
  // One tick of timer 10: the counters and their rates rewritten, redraw
  // off meanwhile.
  void RefreshCounters();
  // The clock the rates are measured with (the tests move a manual one);
  // the rates start afresh.
  void SetRateClock(const name_traffic::Clock& clock);

  // Command 32793 and double-click: the configuration's Edit with the first
  // selected row's mapping; refills when it returns 1.
  void ChangeConfig();
  // Command 32810: the selected rows leave the list, the configuration and
  // the bridge; the configuration becomes modified.
  void DeleteSelected();

  // Header click on `column`: same column inverts, another takes ascending.
  void OnHeaderClick(int column);
  // Sorts by `column` (-1: the remembered one) in `ascending` order.
  void SortByColumn(int column, bool ascending);
  int SortColumn() const { return m_sortColumn; }
  bool SortAscending() const { return m_sortAscending; }

  // The mapping shown in `row`.
  VComMapItem* RowItem(long row) const;

 private:
  wxString OnGetItemText(long item, long column) const override;
  void SortRows();
  void FitColumnsToTexts();
  void OnContextMenu(wxContextMenuEvent& event);
  void OnActivated(wxListEvent& event);
  // The rates start afresh: 0 until two refreshes apart.
  void ResetRates();

  CTessmMGlobal& m_global;
  wxTimer m_timer;
  const name_traffic::Clock* m_rateClock = &name_traffic::SystemClock();
  std::unique_ptr<name_traffic::PortRates> m_rates;
  int m_sortColumn = 3;
  bool m_sortAscending = true;
  std::vector<PortRowData> m_rows;  // in display order
};

// The comparison of sort type 5: different lengths compare by length,
// equal lengths without regard to case.
int CompareLengthFirst(const std::string& first, const std::string& second);

}  // namespace name_main
