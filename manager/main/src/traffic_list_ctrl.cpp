// CTrafficListCtrl: texts and colours of the visible rows.
#include "main/traffic_list_ctrl.h"

#include <traffic/channel_key.h>
#include <traffic/frame_text.h>

#include <res/resource_ids.h>

#include <cstdio>
#include <ctime>
#include <iterator>

#include "main/tessm_mglobal.h"

namespace name_main {

using namespace name_res;
using orbalink::tap::Direction;

namespace {

// Indexed by column, in the order OnGetItemText serves the columns.
constexpr UINT kTitles[kTrafficColumns] = {IDS_TRAFFIC_COL_TIME, IDS_TRAFFIC_COL_CHANNEL,
                                           IDS_TRAFFIC_COL_DIRECTION, IDS_TRAFFIC_COL_ID,
                                           IDS_TRAFFIC_COL_LENGTH, IDS_TRAFFIC_COL_DATA,
                                           IDS_TRAFFIC_COL_TEXT, IDS_TRAFFIC_COL_PORT};
// Default widths in device-independent pixels, converted with FromDIP.
constexpr int kWidths[kTrafficColumns] = {110, 80, 50, 80, 40, 170, 80, 60};

// Light colours that keep black text readable, one per port in turn.
constexpr unsigned char kPalette[][3] = {{255, 244, 214}, {219, 238, 255}, {224, 247, 224},
                                          {247, 224, 247}, {255, 228, 225}, {230, 230, 250},
                                          {240, 255, 240}, {255, 250, 205}};

}  // namespace

// Port 0 gets white. Other ports cycle through the eight palette entries by port modulo 8, so port
// 9 gets index 1 {219,238,255} and port 8 wraps back to index 0.
wxColour PortColour(unsigned short port) {
  if (port == 0) return *wxWHITE;
  const auto& rgb = kPalette[port % std::size(kPalette)];
  return wxColour(rgb[0], rgb[1], rgb[2]);
}

// Splits microseconds into whole seconds for the local clock and a six-digit fraction. For
// example, 1500000 gives seconds 1 and a fraction of "500000" after the seconds field.
std::string TimeOfDay(long long timeUs) {
  const std::time_t seconds = static_cast<std::time_t>(timeUs / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min,
                local.tm_sec, timeUs % 1000000);
  return text;
}

// A virtual report list: it holds no rows itself and asks OnGetItemText and OnGetItemAttr for each
// visible cell.
CTrafficListCtrl::CTrafficListCtrl(wxWindow* parent, CTessmMGlobal& global,
                                   const name_traffic::FrameStore& store)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES),
      m_global(global),
      m_store(store) {
  for (int column = 0; column < kTrafficColumns; ++column) {
    AppendColumn(wxString(), wxLIST_FORMAT_LEFT, FromDIP(kWidths[column]));
  }
  // The columns are added with empty titles; the titles come from the current language here.
  RefreshLanguage();
}

void CTrafficListCtrl::RefreshLanguage() {
  for (int column = 0; column < kTrafficColumns; ++column) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    const wxString title = wxString::FromUTF8(m_global.LoadString(kTitles[column]));
    item.SetText(title);
    SetColumn(column, item);
    // Only widens a column whose translated title would not fit, so a wider column keeps its
    // width.
    const int fit = GetTextExtent(title).x + FromDIP(16);
    if (GetColumnWidth(column) < fit) SetColumnWidth(column, fit);
  }
  // Index 0 is the receive text and index 1 the transmit text, as chosen in OnGetItemText.
  m_directions = {wxString::FromUTF8(m_global.LoadString(IDS_TRAFFIC_RX)),
                  wxString::FromUTF8(m_global.LoadString(IDS_TRAFFIC_TX))};
  Refresh();
}

void CTrafficListCtrl::SetAbsoluteTime(bool absolute) {
  m_absoluteTime = absolute;
  Refresh();
}

void CTrafficListCtrl::ShowRows(bool follow) {
  const long count = static_cast<long>(m_store.RowCount());
  // The count is set only when it changed, avoiding a needless reset of the virtual list.
  if (GetItemCount() != count) SetItemCount(count);
  if (count == 0) return;
  if (follow) EnsureVisible(count - 1);
  // Once the oldest frames drop out, every visible row shows another frame.
  const long top = std::max(0L, GetTopItem());
  // The visible range is redrawn even when the count is unchanged. The end is clamped to the last
  // row, so with 5 rows, top 0 and 20 per page it redraws rows 0 to 4.
  RefreshItems(top, std::min(count - 1, top + GetCountPerPage()));
}

wxString CTrafficListCtrl::OnGetItemText(long item, long column) const {
  // The store can shrink between the count update and drawing; out-of-range rows show empty cells.
  if (item < 0 || static_cast<size_t>(item) >= m_store.RowCount()) return {};
  const auto& entry = m_store.Row(static_cast<size_t>(item));
  switch (column) {
    case 0:
      return m_absoluteTime ? wxString(TimeOfDay(entry.timeUs))
                            : wxString(name_traffic::TimeText(entry.timeUs, m_store.OriginUs()));
    case 1: return name_traffic::InterfaceName(name_traffic::ChannelOf(entry));
    // Any direction other than transmit shows the receive text.
    case 2: return m_directions[entry.direction == Direction::kTransmit ? 1 : 0];
    case 3: return name_traffic::IdText(entry);
    case 4: return wxString::Format("%d", static_cast<int>(entry.length));
    case 5: return name_traffic::DataHex(entry);
    case 6: return name_traffic::DataText(entry);
    // Port 0 means no port and leaves the cell empty.
    case 7: return entry.port == 0 ? wxString() : wxString::Format("COM%d", static_cast<int>(entry.port));
    default: return {};
  }
}

wxItemAttr* CTrafficListCtrl::OnGetItemAttr(long item) const {
  if (item < 0 || static_cast<size_t>(item) >= m_store.RowCount()) return nullptr;
  // The same attribute object serves every row; its colour is set anew on each call.
  m_attr.SetBackgroundColour(PortColour(m_store.Row(static_cast<size_t>(item)).port));
  return &m_attr;
}

}  // namespace name_main
