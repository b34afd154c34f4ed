// CBusLoadPlot: for each mapped channel, frames per second and the bus load
// in percent of the channel's bit rate over the last 60 seconds, one strip
// per channel, drawn with the toolkit's graphics context.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/panel.h>

#include <vector>

#include <traffic/bus_load.h>

class wxGraphicsContext;

namespace name_main {

class CTessmMGlobal;

class CBusLoadPlot : public wxPanel {
 public:
  CBusLoadPlot(wxWindow* parent, CTessmMGlobal& global, const name_traffic::BusLoad& load);

  // The channels drawn: those of the configuration's mappings, in order.
  std::vector<name_traffic::ChannelKey> Channels() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void DrawStrip(wxGraphicsContext& gc, const wxRect& area, name_traffic::ChannelKey channel,
                 unsigned bitRate);

  CTessmMGlobal& m_global;
  const name_traffic::BusLoad& m_load;
};

}  // namespace name_main
