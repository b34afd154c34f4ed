// CBusLoadPlot: the strips, their axes and the two curves.
#include "main/bus_load_plot.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <res/resource_ids.h>

#include <algorithm>
#include <memory>

#include "main/tessm_mglobal.h"

namespace name_main {

using namespace name_res;
using name_traffic::BusLoad;
using name_traffic::ChannelKey;

namespace {

const wxColour kFramesColour(31, 119, 180);
const wxColour kLoadColour(214, 39, 40);

// A rounded-up scale for the frames curve: 1, 2 or 5 times a power of ten.
double NiceMaximum(double value) {
  double step = 1;
  while (true) {
    for (const double factor : {1.0, 2.0, 5.0}) {
      if (value <= step * factor) return step * factor;
    }
    step *= 10;
  }
}

}  // namespace

CBusLoadPlot::CBusLoadPlot(wxWindow* parent, CTessmMGlobal& global, const BusLoad& load)
    : wxPanel(parent, wxID_ANY), m_global(global), m_load(load) {
  // The paint handler draws every pixel itself, and wxAutoBufferedPaintDC relies on this paint
  // background style to avoid a separate erase.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CBusLoadPlot::OnPaint, this);
  // Strip heights and curve spacing follow the client size, so any resize repaints the whole
  // panel; Skip lets the default size handling still run.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    Refresh();
    event.Skip();
  });
}

// Mappings on the same device type, device index and CAN index share one channel. Each channel is
// listed once and sorted, so strips keep a stable order. There are none when no configuration is
// loaded.
std::vector<ChannelKey> CBusLoadPlot::Channels() const {
  std::vector<ChannelKey> channels;
  if (const auto* cfg = m_global.Cfg()) {
    for (const VComMapItem* item : cfg->Data().Mappings()) {
      const ChannelKey key{item->DevType, item->DevIndex, item->CANIndex};
      if (std::find(channels.begin(), channels.end(), key) == channels.end()) channels.push_back(key);
    }
  }
  std::sort(channels.begin(), channels.end());
  return channels;
}

void CBusLoadPlot::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const auto channels = Channels();
  const wxSize size = GetClientSize();
  gc->SetFont(GetFont(), *wxBLACK);
  if (channels.empty()) {
    gc->DrawText(wxString::FromUTF8(m_global.LoadString(IDS_LOAD_NO_CHANNEL)), FromDIP(8), FromDIP(8));
    return;
  }
  // Non-null here: Channels only returned entries because Cfg gave a configuration.
  const auto* cfg = m_global.Cfg();
  const unsigned bitRate = name_traffic::BitRateFromTiming(cfg->Data().CANBaud);
  // Strip height is rounded down, e.g. 500 px over 3 channels gives 166 px each, and the last 2 px
  // stay blank.
  const int strip = size.y / static_cast<int>(channels.size());
  for (size_t i = 0; i < channels.size(); ++i) {
    DrawStrip(*gc, wxRect(0, static_cast<int>(i) * strip, size.x, strip), channels[i], bitRate);
  }
}

// The strip: a title line with the newest second's figures, then the plot
// area with the frames curve on the left scale and the load (0..100 %) on
// the right one.
void CBusLoadPlot::DrawStrip(wxGraphicsContext& gc, const wxRect& area, ChannelKey channel,
                             unsigned bitRate) {
  const auto history = m_load.History(channel);
  // With no history yet, the title shows the figures of a default-made Second.
  const BusLoad::Second last = history.empty() ? BusLoad::Second{} : history.back();
  const wxString title = wxString::Format(
      "%s   %s %u   %s %.1f", name_traffic::InterfaceName(channel),
      wxString::FromUTF8(m_global.LoadString(IDS_LOAD_FPS)), last.frames,
      wxString::FromUTF8(m_global.LoadString(IDS_LOAD_PERCENT)), last.LoadPercent(bitRate));
  const int margin = FromDIP(6);
  gc.SetFont(GetFont(), *wxBLACK);  // the previous strip left its scale's colour
  double textWidth = 0, textHeight = 0;
  gc.GetTextExtent(title, &textWidth, &textHeight);
  gc.DrawText(title, area.x + margin, area.y + margin / 2);
  // The plot area starts below the title line and keeps a margin on the left, right and bottom.
  const int top = area.y + margin + static_cast<int>(textHeight);
  const wxRect plot(area.x + margin, top, area.width - 2 * margin, area.GetBottom() - top - margin);
  // A strip too small for any plot area keeps only its title.
  if (plot.width <= 0 || plot.height <= 0) return;
  gc.SetPen(wxPen(wxColour(200, 200, 200)));
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  gc.DrawRectangle(plot.x, plot.y, plot.width, plot.height);
  // Starting at 1 keeps the frames scale at least 1, so the division below never divides by zero.
  unsigned most = 1;
  for (const auto& second : history) most = std::max(most, second.frames);
  const double scale = NiceMaximum(most);
  gc.SetFont(GetFont().Smaller(), kFramesColour);
  gc.DrawText(wxString::Format("%g", scale), plot.x + 2, plot.y + 1);
  gc.SetFont(GetFont().Smaller(), kLoadColour);
  double w = 0, h = 0;
  gc.GetTextExtent("100%", &w, &h);
  gc.DrawText("100%", plot.GetRight() - w - 2, plot.y + 1);
  // A curve needs two points. With 61 seconds over 600 px, dx is 10 px, placing the first second
  // on the left edge and the newest on the right.
  if (history.size() < 2) return;
  const double dx = static_cast<double>(plot.width) / static_cast<double>(history.size() - 1);
  // The frames curve is stroked first, so the load curve lies over it where they cross.
  for (const bool load : {false, true}) {
    wxGraphicsPath path = gc.CreatePath();
    for (size_t i = 0; i < history.size(); ++i) {
      // Load is clamped to 100 % to stay inside the box. Frames never exceed the scale, because
      // the scale is rounded up from the largest count.
      const double fraction = load ? std::min(history[i].LoadPercent(bitRate), 100.0) / 100.0
                                   : history[i].frames / scale;
      const double x = plot.x + dx * static_cast<double>(i);
      // Screen y grows downward, so fraction 0 sits on the bottom edge and 1 on the top.
      const double y = plot.GetBottom() - fraction * plot.height;
      if (i == 0) {
        path.MoveToPoint(x, y);
      } else {
        path.AddLineToPoint(x, y);
      }
    }
    gc.SetPen(wxPen(load ? kLoadColour : kFramesColour, FromDIP(2)));
    gc.StrokePath(path);
  }
}

}  // namespace name_main
