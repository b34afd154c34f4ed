// CTrafficListCtrl: the trace's list, a virtual list over the rows of the
// traffic store: time (relative to the first frame, or the time of day),
// channel, direction, identifier, length, data in hex and as text, and the
// COM port; each port's rows in a colour of their own.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/listctrl.h>

#include <array>

#include <traffic/frame_store.h>

namespace name_main {

class CTessmMGlobal;

inline constexpr int kTrafficColumns = 8;

class CTrafficListCtrl : public wxListCtrl {
 public:
  CTrafficListCtrl(wxWindow* parent, CTessmMGlobal& global, const name_traffic::FrameStore& store);

  // Column titles and direction names read again (after a language change).
  void RefreshLanguage();
  void SetAbsoluteTime(bool absolute);
  bool AbsoluteTime() const { return m_absoluteTime; }
  // The row count taken from the store; with `follow`, the newest row shown.
  void ShowRows(bool follow);

  wxString OnGetItemText(long item, long column) const override;

 private:
  wxItemAttr* OnGetItemAttr(long item) const override;

  CTessmMGlobal& m_global;
  const name_traffic::FrameStore& m_store;
  bool m_absoluteTime = false;
  std::array<wxString, 2> m_directions;  // receive, transmit
  mutable wxItemAttr m_attr;
};

// The colour of port `port`'s rows (0: rows without a port).
wxColour PortColour(unsigned short port);
// A time of day with microseconds, "14:05:09.123456", local time.
std::string TimeOfDay(long long timeUs);

}  // namespace name_main
