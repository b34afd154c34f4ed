// CTrafficBar: the "CAN traffic" docking pane. A page with the trace (the
// last 100,000 frames; pause, clear, follow the newest, relative or
// absolute time; a filter by port, channel, identifier range and
// direction; recording to and replaying from candump logs) and a page with
// the bus load plot of each channel. A timer takes the tap's entries ten
// times a second.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/timer.h>

#include <string>
#include <vector>

#include <share/base_bar.h>
#include <traffic/frame_filter.h>

#include "main/traffic_feed.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;

namespace name_main {

class CTessmMGlobal;
class CTrafficListCtrl;
class CBusLoadPlot;

class CTrafficBar : public name_share::CBaseBar {
 public:
  static constexpr int kPollTimerId = 20;
  static constexpr int kPollMs = 100;

  CTrafficBar(wxWindow* parent, CTessmMGlobal& global);
  ~CTrafficBar() override;

  // One tick of the poll timer (the tests and the benchmark call it).
  void OnPoll();
  void RefreshLanguage();
  // The port and channel choices follow the mappings of the configuration
  // (set again when they changed, or always with `force`).
  void RefreshMappings(bool force);

  CTrafficFeed& Feed() { return m_feed; }
  CTrafficListCtrl& List() { return *m_list; }
  CBusLoadPlot& Plot() { return *m_plot; }
  // The controls (the tests drive them with real input).
  wxToggleButton& PauseButton() { return *m_pause; }
  wxButton& ClearButton() { return *m_clear; }
  wxCheckBox& FollowBox() { return *m_follow; }
  wxChoice& PortChoice() { return *m_port; }
  wxChoice& ChannelChoice() { return *m_channel; }
  wxChoice& DirectionChoice() { return *m_direction; }
  wxTextCtrl& IdLowText() { return *m_idLow; }
  wxTextCtrl& IdHighText() { return *m_idHigh; }
  wxButton& RecordButton() { return *m_record; }
  wxButton& ReplayButton() { return *m_replay; }
  wxString StatusText() const;

  // Recording and replay with a path chosen already (the buttons ask for it).
  bool StartRecording(const std::string& path);
  bool StartReplay(const std::string& path, int com);

 private:
  static void FitBothLabels(wxButton& button, const wxString& first, const wxString& second);
  void CreateControls();
  wxWindow* CreateTracePage(wxWindow* parent);
  void ApplyFilter();
  void OnRecord();
  void OnReplay();
  void ShowStatus();
  wxString Text(UINT id) const;

  CTessmMGlobal& m_global;
  CTrafficFeed m_feed;
  wxTimer m_timer;
  // The COM numbers offered by the port choice after "All", and the
  // channels by the channel choice.
  std::vector<unsigned short> m_ports;
  std::vector<name_traffic::ChannelKey> m_channels;
  std::string m_recordPath;

  wxNotebook* m_pages = nullptr;
  CTrafficListCtrl* m_list = nullptr;
  CBusLoadPlot* m_plot = nullptr;
  wxToggleButton* m_pause = nullptr;
  wxButton* m_clear = nullptr;
  wxCheckBox* m_follow = nullptr;
  wxChoice* m_time = nullptr;
  wxButton* m_record = nullptr;
  wxCheckBox* m_filteredOnly = nullptr;
  wxButton* m_replay = nullptr;
  wxChoice* m_timing = nullptr;
  wxStaticText* m_status = nullptr;
  wxStaticText* m_portLabel = nullptr;
  wxChoice* m_port = nullptr;
  wxStaticText* m_channelLabel = nullptr;
  wxChoice* m_channel = nullptr;
  wxStaticText* m_idLabel = nullptr;
  wxTextCtrl* m_idLow = nullptr;
  wxStaticText* m_idToLabel = nullptr;
  wxTextCtrl* m_idHigh = nullptr;
  wxStaticText* m_directionLabel = nullptr;
  wxChoice* m_direction = nullptr;
};

// An identifier typed in hex ("1A0", "0x1a0"); `fallback` when the text is
// empty or not hex.
unsigned long ParseIdText(const std::string& text, unsigned long fallback);

}  // namespace name_main
