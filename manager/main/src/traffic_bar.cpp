// CTrafficBar: the pane's controls, the poll, the filter, recording and
// replay.
#include "main/traffic_bar.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/wrapsizer.h>

#include <res/resource_ids.h>
#include <traffic/bus_load.h>

#include <cstdlib>

#include "main/bus_load_plot.h"
#include "main/tessm_mglobal.h"
#include "main/traffic_list_ctrl.h"

namespace name_main {

using namespace name_res;
using name_traffic::ChannelKey;

namespace {

// A wx file dialog filter: a description and a pattern, separated by '|', for each choice.
constexpr char kLogFilter[] = "candump (*.log)|*.log|*.*|*";

// Replaces the items of `choice` by `first` and `rest`, keeping the
// selection's index when it still exists.
void SetItems(wxChoice& choice, const wxString& first, const wxArrayString& rest) {
  const int selected = choice.GetSelection();
  choice.Set(wxArrayString(1, first));
  choice.Append(rest);
  // Falls back to the first item when nothing was selected or the old index is past the new end;
  // index 3 with three items in all becomes 0.
  choice.SetSelection(selected >= 0 && selected < static_cast<int>(choice.GetCount()) ? selected : 0);
}

}  // namespace

// Reads hexadecimal text. Empty text, trailing characters and values above 0x1FFFFFFF (the largest
// 29-bit CAN identifier) all give fallback: "7FF" gives 2047, and "7FG" gives fallback.
unsigned long ParseIdText(const std::string& text, unsigned long fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  return end != nullptr && *end == '\0' && value <= 0x1FFFFFFF ? value : fallback;
}

CTrafficBar::CTrafficBar(wxWindow* parent, CTessmMGlobal& global)
    : CBaseBar(parent), m_global(global), m_timer(this, kPollTimerId) {
  // The controls must exist before RefreshLanguage sets their labels and items, and the timer
  // starts only after both.
  CreateControls();
  RefreshLanguage();
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnPoll(); }, kPollTimerId);
  m_timer.Start(kPollMs);
}

// The timer is stopped before the members it uses are destroyed.
CTrafficBar::~CTrafficBar() { m_timer.Stop(); }

wxString CTrafficBar::Text(UINT id) const { return wxString::FromUTF8(m_global.LoadString(id)); }

void CTrafficBar::CreateControls() {
  m_pages = new wxNotebook(this, wxID_ANY);
  // Page 0 is the trace and page 1 is the load plot; RefreshLanguage and OnPoll use these indices.
  m_pages->AddPage(CreateTracePage(m_pages), wxString());
  m_plot = new CBusLoadPlot(m_pages, m_global, m_feed.Load());
  m_pages->AddPage(m_plot, wxString());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_pages, 1, wxEXPAND);
  SetSizer(sizer);
}

wxWindow* CTrafficBar::CreateTracePage(wxWindow* parent) {
  auto* page = new wxPanel(parent);
  // Labels start empty, and RefreshLanguage fills them.
  m_pause = new wxToggleButton(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  m_clear = new wxButton(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  m_follow = new wxCheckBox(page, wxID_ANY, wxString());
  // Follow starts checked, and its value is passed to ShowRows at every update.
  m_follow->SetValue(true);
  m_time = new wxChoice(page, wxID_ANY);
  m_record = new wxButton(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  m_filteredOnly = new wxCheckBox(page, wxID_ANY, wxString());
  m_replay = new wxButton(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  m_timing = new wxChoice(page, wxID_ANY);
  m_status = new wxStaticText(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  m_portLabel = new wxStaticText(page, wxID_ANY, wxString());
  m_port = new wxChoice(page, wxID_ANY);
  m_channelLabel = new wxStaticText(page, wxID_ANY, wxString());
  m_channel = new wxChoice(page, wxID_ANY);
  m_idLabel = new wxStaticText(page, wxID_ANY, wxString());
  m_idLow = new wxTextCtrl(page, wxID_ANY, wxString(), wxDefaultPosition, FromDIP(wxSize(60, -1)));
  m_idToLabel = new wxStaticText(page, wxID_ANY, wxString());
  m_idHigh = new wxTextCtrl(page, wxID_ANY, wxString(), wxDefaultPosition, FromDIP(wxSize(60, -1)));
  m_directionLabel = new wxStaticText(page, wxID_ANY, wxString());
  m_direction = new wxChoice(page, wxID_ANY);
  m_list = new CTrafficListCtrl(page, m_global, m_feed.Store());

  // The controls come in groups that stay together and wrap as a whole to
  // the next line when the pane is narrow (beside the information output
  // at the window's default size); the status line ends in "..." rather
  // than widening the pane.
  const int gap = FromDIP(4);
  auto* controls = new wxWrapSizer(wxHORIZONTAL);
  // Each group is its own horizontal sizer, so the wrap sizer moves it as a single item.
  const auto group = [controls, gap](std::initializer_list<wxWindow*> windows) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    for (wxWindow* window : windows) sizer->Add(window, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    controls->Add(sizer, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxBOTTOM, gap);
  };
  group({m_pause, m_clear, m_follow, m_time});
  group({m_portLabel, m_port});
  group({m_channelLabel, m_channel});
  group({m_idLabel, m_idLow, m_idToLabel, m_idHigh});
  group({m_directionLabel, m_direction});
  group({m_record, m_filteredOnly});
  group({m_replay, m_timing});
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(controls, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  column->Add(m_status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  column->Add(m_list, 1, wxEXPAND);
  page->SetSizer(column);

  // While paused, OnPoll still polls the feed but does not redraw the rows.
  m_pause->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { m_feed.SetPaused(m_pause->GetValue()); });
  m_clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    m_feed.Store().Clear();
    m_list->ShowRows(false);
    ShowStatus();
  });
  // Index 1 is absolute time and 0 is relative, following the item order set in RefreshLanguage.
  m_time->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { m_list->SetAbsoluteTime(m_time->GetSelection() == 1); });
  m_record->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRecord(); });
  m_replay->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReplay(); });
  // Any filter change rebuilds the whole filter from every control.
  for (wxChoice* choice : {m_port, m_channel, m_direction}) {
    choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyFilter(); });
  }
  for (wxTextCtrl* text : {m_idLow, m_idHigh}) {
    // wxEVT_TEXT fires at each keystroke, so partly typed text is parsed every time, and text that
    // does not parse opens that end of the range.
    text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ApplyFilter(); });
  }
  return page;
}

// A button that changes between two labels is as wide as the wider one:
// neither is cut, and the controls beside it stay where they are.
void CTrafficBar::FitBothLabels(wxButton& button, const wxString& first, const wxString& second) {
  const wxString shown = button.GetLabel();
  // Resetting the minimum size first lets GetBestSize measure the label itself rather than the
  // width set the last time.
  button.SetMinSize(wxDefaultSize);
  int width = 0;
  for (const wxString& label : {first, second}) {
    button.SetLabel(label);
    width = std::max(width, button.GetBestSize().x);
  }
  // The shown label is restored, so the measuring leaves nothing visible changed.
  button.SetLabel(shown);
  button.SetMinSize(wxSize(width, -1));
}

void CTrafficBar::RefreshLanguage() {
  m_pages->SetPageText(0, Text(IDS_TRAFFIC_FRAMES_PAGE));
  m_pages->SetPageText(1, Text(IDS_TRAFFIC_LOAD_PAGE));
  m_pause->SetLabel(Text(IDS_TRAFFIC_PAUSE));
  m_clear->SetLabel(Text(IDS_TRAFFIC_CLEAR));
  m_follow->SetLabel(Text(IDS_TRAFFIC_FOLLOW));
  m_filteredOnly->SetLabel(Text(IDS_TRAFFIC_FILTERED_ONLY));
  // Shows Stop while a replay exists and is not done; a finished replay that OnPoll has not yet
  // stopped shows Replay.
  m_replay->SetLabel(Text(m_feed.Replay() != nullptr && !m_feed.Replay()->Done()
                              ? IDS_TRAFFIC_STOP_REPLAY
                              : IDS_TRAFFIC_REPLAY));
  m_record->SetLabel(Text(m_feed.Recording() != nullptr ? IDS_TRAFFIC_STOP_RECORD : IDS_TRAFFIC_RECORD));
  FitBothLabels(*m_record, Text(IDS_TRAFFIC_RECORD), Text(IDS_TRAFFIC_STOP_RECORD));
  FitBothLabels(*m_replay, Text(IDS_TRAFFIC_REPLAY), Text(IDS_TRAFFIC_STOP_REPLAY));
  // Item order fixes what a selection means: for m_time 0 is relative and 1 is absolute, and for
  // m_timing 0 is recorded timing and 1 is fast.
  SetItems(*m_time, Text(IDS_TRAFFIC_RELATIVE), wxArrayString(1, Text(IDS_TRAFFIC_ABSOLUTE)));
  SetItems(*m_timing, Text(IDS_TRAFFIC_TIMING_RECORDED), wxArrayString(1, Text(IDS_TRAFFIC_TIMING_FAST)));
  wxArrayString directions;
  directions.Add(Text(IDS_TRAFFIC_RX));
  directions.Add(Text(IDS_TRAFFIC_TX));
  // Direction 0 is all, 1 is receive and 2 is transmit, as ApplyFilter reads them.
  SetItems(*m_direction, Text(IDS_TRAFFIC_ALL), directions);
  m_portLabel->SetLabel(Text(IDS_TRAFFIC_PORT));
  m_channelLabel->SetLabel(Text(IDS_TRAFFIC_CHANNEL));
  m_idLabel->SetLabel(Text(IDS_TRAFFIC_ID));
  m_idToLabel->SetLabel(Text(IDS_TRAFFIC_ID_TO));
  m_directionLabel->SetLabel(Text(IDS_TRAFFIC_DIRECTION));
  // Forcing refills the port and channel items in the new language even when the mappings did not
  // change.
  RefreshMappings(true);
  m_list->RefreshLanguage();
  m_plot->Refresh();
  ShowStatus();
  // Label widths may have changed, so the trace page is laid out again.
  m_pages->GetPage(0)->Layout();
  Layout();
}

void CTrafficBar::RefreshMappings(bool force) {
  std::vector<unsigned short> ports;
  std::vector<ChannelKey> channels;
  // With no configuration both lists stay empty, and each choice holds only "all".
  if (const auto* cfg = m_global.Cfg()) {
    for (const VComMapItem* item : cfg->Data().Mappings()) {
      ports.push_back(item->PortNo);
      const ChannelKey key{item->DevType, item->DevIndex, item->CANIndex};
      // A channel used by several mappings is kept only once.
      if (std::find(channels.begin(), channels.end(), key) == channels.end()) channels.push_back(key);
    }
  }
  // Sorting makes the comparison with the stored lists ignore mapping order, so a reordering alone
  // is not a change.
  std::sort(ports.begin(), ports.end());
  std::sort(channels.begin(), channels.end());
  const bool changed = ports != m_ports || channels != m_channels;
  // Each poll calls this with force false, so it returns early unless the mappings changed.
  if (!changed && !force) return;
  m_ports = ports;
  m_channels = channels;
  wxArrayString portNames;
  for (const unsigned short port : m_ports) portNames.Add(wxString::Format("COM%d", static_cast<int>(port)));
  wxArrayString channelNames;
  for (const ChannelKey& key : m_channels) channelNames.Add(name_traffic::InterfaceName(key));
  if (changed) {
    // Selecting "all" before the items are replaced makes SetItems keep index 0, so a changed list
    // does not leave the filter on whatever port now sits at the old index.
    m_port->SetSelection(0);
    m_channel->SetSelection(0);
  }
  SetItems(*m_port, Text(IDS_TRAFFIC_ALL), portNames);
  SetItems(*m_channel, Text(IDS_TRAFFIC_ALL), channelNames);
  // Only a real change rebuilds the filter; a forced language refresh keeps the current one.
  if (changed) ApplyFilter();
}

void CTrafficBar::ApplyFilter() {
  name_traffic::FrameFilter filter;
  // Item 0 is "all", so item n maps to m_ports[n-1]: with all, COM3, COM5 and COM5 selected (index
  // 2), the port is 5.
  if (m_port->GetSelection() > 0) filter.port = m_ports[static_cast<size_t>(m_port->GetSelection() - 1)];
  if (m_channel->GetSelection() > 0) {
    filter.channel = m_channels[static_cast<size_t>(m_channel->GetSelection() - 1)];
  }
  // An empty or invalid bound opens the range, low to 0 and high to 0x1FFFFFFF.
  filter.idLow = ParseIdText(m_idLow->GetValue().utf8_string(), 0);
  filter.idHigh = ParseIdText(m_idHigh->GetValue().utf8_string(), 0x1FFFFFFF);
  if (m_direction->GetSelection() > 0) {
    filter.direction = m_direction->GetSelection() == 1 ? orbalink::tap::Direction::kReceive
                                                         : orbalink::tap::Direction::kTransmit;
  }
  m_feed.Store().SetFilter(filter);
  m_list->ShowRows(m_follow->GetValue());
  ShowStatus();
}

void CTrafficBar::OnPoll() {
  RefreshMappings(false);
  // Rows are redrawn only when the poll brought frames and the view is not paused, and the plot
  // only while its page is shown.
  if (m_feed.Poll() > 0 && !m_feed.Paused()) m_list->ShowRows(m_follow->GetValue());
  if (m_pages->GetSelection() == 1) m_plot->Refresh();
  // A finished replay is stopped here, so the label returns to Replay without a click.
  if (m_feed.Replay() != nullptr && m_feed.Replay()->Done()) {
    m_feed.StopReplay();
    m_replay->SetLabel(Text(IDS_TRAFFIC_REPLAY));
  }
  ShowStatus();
}

void CTrafficBar::ShowStatus() {
  const auto& store = m_feed.Store();
  // The status format receives Size, RowCount and Missed, in that order, as ints.
  wxString text = wxString::Format(Text(IDS_TRAFFIC_STATUS), static_cast<int>(store.Size()),
                                   static_cast<int>(store.RowCount()),
                                   static_cast<int>(store.Missed()));
  if (m_feed.Recording() != nullptr) {
    text += "  " + wxString::Format(Text(IDS_TRAFFIC_RECORDING), wxString::FromUTF8(m_recordPath));
  }
  if (const auto* replay = m_feed.Replay()) {
    text += "  " + wxString::Format(Text(IDS_TRAFFIC_REPLAYING), static_cast<int>(replay->Sent()),
                                    static_cast<int>(replay->Total()));
  }
  // The label is set only when the text changed, so an unchanged status is not set again at every
  // poll.
  if (m_status->GetLabel() != text) m_status->SetLabel(text);
}

wxString CTrafficBar::StatusText() const { return m_status->GetLabel(); }

bool CTrafficBar::StartRecording(const std::string& path) {
  // On failure the button label and m_recordPath stay unchanged, and the failure goes to the
  // information output.
  if (!m_feed.StartRecording(path, m_filteredOnly->GetValue())) {
    m_global.AddInfoLine(wxString::Format(Text(IDS_TRAFFIC_WRITE_FAILED), wxString::FromUTF8(path)).utf8_string(),
                         0, 1, 0);
    return false;
  }
  m_recordPath = path;
  m_record->SetLabel(Text(IDS_TRAFFIC_STOP_RECORD));
  ShowStatus();
  return true;
}

void CTrafficBar::OnRecord() {
  // A click while recording stops the recording instead of asking for a file.
  if (m_feed.Recording() != nullptr) {
    m_feed.StopRecording();
    m_record->SetLabel(Text(IDS_TRAFFIC_RECORD));
    ShowStatus();
    return;
  }
  wxFileDialog dialog(this, Text(IDS_TRAFFIC_RECORD_TITLE), wxString(), "trace.log", kLogFilter,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  // Cancelling the dialog changes nothing.
  if (dialog.ShowModal() == wxID_OK) StartRecording(dialog.GetPath().utf8_string());
}

bool CTrafficBar::StartReplay(const std::string& path, int com) {
  const auto* cfg = m_global.Cfg();
  const VComMapItem* mapping = nullptr;
  if (cfg != nullptr) {
    for (const VComMapItem* item : cfg->Data().Mappings()) {
      // When several mappings use the port, the last one wins.
      if (item->PortNo == com) mapping = item;
    }
  }
  const auto timing = m_timing->GetSelection() == 1 ? name_traffic::ReplayTiming::kAsFastAsBusAllows
                                                    : name_traffic::ReplayTiming::kRecorded;
  // A missing mapping and a failed start are reported alike, as a failure to read the file.
  if (mapping == nullptr ||
      !m_feed.StartReplay(path, ChannelKey{mapping->DevType, mapping->DevIndex, mapping->CANIndex},
                          name_traffic::BitRateFromTiming(cfg->Data().CANBaud), timing)) {
    m_global.AddInfoLine(wxString::Format(Text(IDS_TRAFFIC_READ_FAILED), wxString::FromUTF8(path)).utf8_string(),
                         0, 1, 0);
    return false;
  }
  m_replay->SetLabel(Text(IDS_TRAFFIC_STOP_REPLAY));
  ShowStatus();
  return true;
}

void CTrafficBar::OnReplay() {
  if (m_feed.Replay() != nullptr) {
    m_feed.StopReplay();
    m_replay->SetLabel(Text(IDS_TRAFFIC_REPLAY));
    ShowStatus();
    return;
  }
  // Without ports there is no target, so no dialog opens.
  if (m_ports.empty()) return;
  wxFileDialog files(this, Text(IDS_TRAFFIC_REPLAY_TITLE), wxString(), wxString(), kLogFilter,
                     wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (files.ShowModal() != wxID_OK) return;
  wxArrayString ports;
  // The names are built in m_ports order, so the chosen index maps straight into m_ports.
  for (const unsigned short port : m_ports) ports.Add(wxString::Format("COM%d", static_cast<int>(port)));
  wxSingleChoiceDialog target(this, Text(IDS_TRAFFIC_REPLAY_ONTO), Text(IDS_TRAFFIC_REPLAY_TITLE), ports);
  if (target.ShowModal() != wxID_OK) return;
  StartReplay(files.GetPath().utf8_string(), m_ports[static_cast<size_t>(target.GetSelection())]);
}

}  // namespace name_main
