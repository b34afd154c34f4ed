// CPortTerminalWnd: the controls, opening the port, showing what arrives and
// sending typed lines.
#include "main/port_terminal_wnd.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <common/serial_ioctl.h>
#include <res/resource_ids.h>

#include "main/tessm_mglobal.h"

namespace name_main {

using namespace name_res;

namespace {

// What arrived is kept up to this size; beyond it the older half goes.
constexpr size_t kKeptBytes = 256 * 1024;

// The choices of the line-ending list, in the order of LineEnding.
constexpr const char* kEndingNames[] = {nullptr, "CR", "LF", "CR LF"};

// Any stop-bit code other than the 1.5 and 2 codes is shown as "1".
wxString StopBitsText(UCHAR code) {
  switch (code) {
    case STOP_BITS_1_5: return "1.5";
    case STOP_BITS_2: return "2";
    default: return "1";
  }
}

}  // namespace

// The link calls its notify function on its own thread, and CallAfter moves OnArrived onto the
// window's thread. The controls must exist before RefreshLanguage labels them and before OpenPort
// writes the state.
CPortTerminalWnd::CPortTerminalWnd(wxWindow* parent, CTessmMGlobal& global, int com)
    : wxFrame(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT),
      m_global(global),
      m_com(com),
      m_link(com, [this] { CallAfter(&CPortTerminalWnd::OnArrived); }) {
  CreateControls();
  RefreshLanguage();
  SetClientSize(FromDIP(wxSize(560, 360)));
  OpenPort();
}

// The link's thread ends before the window's event handling does, so no
// arrival is announced to a window that is going.
CPortTerminalWnd::~CPortTerminalWnd() { m_link.Close(); }

wxString CPortTerminalWnd::Text(UINT id) const { return wxString::FromUTF8(m_global.LoadString(id)); }

void CPortTerminalWnd::CreateControls() {
  auto* panel = new wxPanel(this);
  m_state = new wxStaticText(panel, wxID_ANY, wxString());
  m_open = new wxButton(panel, wxID_ANY, wxString());
  m_settings = new wxStaticText(panel, wxID_ANY, wxString());
  m_output = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  m_output->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
  m_showAsLabel = new wxStaticText(panel, wxID_ANY, wxString());
  m_showAs = new wxChoice(panel, wxID_ANY);
  m_clear = new wxButton(panel, wxID_ANY, wxString());
  m_line = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                          wxTE_PROCESS_ENTER);
  m_endingLabel = new wxStaticText(panel, wxID_ANY, wxString());
  m_ending = new wxChoice(panel, wxID_ANY);
  m_send = new wxButton(panel, wxID_ANY, wxString());

  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(m_state, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  top->Add(m_open, 0, wxALIGN_CENTER_VERTICAL);
  auto* view = new wxBoxSizer(wxHORIZONTAL);
  view->Add(m_showAsLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  view->Add(m_showAs, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  view->AddStretchSpacer();
  view->Add(m_clear, 0, wxALIGN_CENTER_VERTICAL);
  auto* send = new wxBoxSizer(wxHORIZONTAL);
  send->Add(m_line, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  send->Add(m_endingLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  send->Add(m_ending, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  send->Add(m_send, 0, wxALIGN_CENTER_VERTICAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 0, wxEXPAND | wxALL, gap);
  column->Add(m_settings, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);
  column->Add(view, 0, wxEXPAND | wxALL, gap);
  column->Add(m_output, 1, wxEXPAND | wxLEFT | wxRIGHT, gap);
  column->Add(send, 0, wxEXPAND | wxALL, gap);
  panel->SetSizer(column);

  m_open->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenPort(); });
  // Render also resets both views, so text arriving after a clear starts without any pending UTF-8
  // or CR state.
  m_clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    m_received.clear();
    Render();
  });
  // Switching views redraws everything kept in the newly chosen form.
  m_showAs->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { Render(); });
  m_send->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SendLine(); });
  m_line->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { SendLine(); });
  // Open is enabled only while the port is closed, and Send only while it is open.
  m_open->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(!PortOpen()); });
  m_send->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(PortOpen()); });
}

void CPortTerminalWnd::RefreshLanguage() {
  const wxString port = wxString::Format("COM%d", m_com);
  SetTitle(wxString::Format(Text(IDS_TERM_TITLE), port));
  m_open->SetLabel(Text(IDS_TERM_OPEN));
  m_showAsLabel->SetLabel(Text(IDS_TERM_SHOW_AS));
  m_clear->SetLabel(Text(IDS_TERM_CLEAR));
  m_endingLabel->SetLabel(Text(IDS_TERM_ENDING));
  m_send->SetLabel(Text(IDS_TERM_SEND));
  // The lists are refilled in the new language and their selections put back. With no selection
  // yet, the view becomes text (0) and the ending becomes CR LF.
  const int shownAs = std::max(0, m_showAs->GetSelection());
  m_showAs->Set(wxArrayString(1, Text(IDS_TERM_TEXT)));
  m_showAs->Append(Text(IDS_TERM_HEX));
  m_showAs->SetSelection(shownAs);
  const int ending = m_ending->GetSelection() < 0 ? static_cast<int>(LineEnding::kCrLf)
                                                  : m_ending->GetSelection();
  // The translated "none" comes first and the null entry is skipped. Index 0 to 3 then matches
  // LineEnding, from none through CR, LF and CR LF.
  m_ending->Set(wxArrayString(1, Text(IDS_TERM_ENDING_NONE)));
  for (const char* name : kEndingNames) {
    if (name != nullptr) m_ending->Append(name);
  }
  m_ending->SetSelection(ending);
  // m_stateId is 0 until a state has been set; after that, the remembered state is reformatted in
  // the new language.
  if (m_stateId != 0) SetState(m_stateId, m_stateValue);
  ShowSettings();
  if (wxWindow* panel = m_state->GetParent()) panel->Layout();
}

// The id and value are remembered so that RefreshLanguage can redo the text. The port name is
// always the first argument, and the value is passed as the second only when the string contains
// "%d", as for an error code.
void CPortTerminalWnd::SetState(UINT id, long value) {
  m_stateId = id;
  m_stateValue = value;
  const wxString format = Text(id);
  const wxString port = wxString::Format("COM%d", m_com);
  m_state->SetLabel(format.Contains("%d") ? wxString::Format(format, port, static_cast<int>(value))
                                          : wxString::Format(format, port));
}

void CPortTerminalWnd::ShowSettings() {
  const PortLineSettings& settings = m_link.Settings();
  if (!PortOpen()) {
    m_settings->SetLabel(wxString());
  } else if (!settings.valid) {
    m_settings->SetLabel(Text(IDS_TERM_NO_SETTINGS));
  } else {
    // The string id is IDS_PARITY_NONE plus the parity code. Codes above SPACE_PARITY are clamped
    // so that they show SPACE_PARITY's text.
    const UINT parity = IDS_PARITY_NONE + std::min<UINT>(settings.parity, SPACE_PARITY);
    m_settings->SetLabel(wxString::Format(Text(IDS_TERM_SETTINGS), static_cast<int>(settings.baud),
                                          static_cast<int>(settings.dataBits), Text(parity),
                                          StopBitsText(settings.stopBits)));
  }
}

// The service makes the port devices: without it the port is not offered.
void CPortTerminalWnd::OpenPort() {
  const auto* cfg = m_global.Cfg();
  if (cfg == nullptr || !cfg->IsServiceRunning()) {
    SetState(IDS_TERM_NO_SERVICE, 0);
  } else {
    DWORD error = 0;
    // Open closes any earlier link first, so pressing Open again starts over. An access-denied
    // failure is reported as in use, and any other failure with its error code.
    switch (m_link.Open(&error)) {
      case CPortTerminalLink::OpenResult::kOpen: SetState(IDS_TERM_OPENED, 0); break;
      case CPortTerminalLink::OpenResult::kInUse: SetState(IDS_TERM_IN_USE, 0); break;
      case CPortTerminalLink::OpenResult::kFailed:
        SetState(IDS_TERM_OPEN_FAILED, static_cast<long>(error));
        break;
    }
  }
  ShowSettings();
  // The state text changes length, so the panel is laid out again.
  m_state->GetParent()->Layout();
}

// The link notifies only when its inbox was empty, so one Take drains everything that arrived
// since the last call.
void CPortTerminalWnd::OnArrived() {
  CPortTerminalLink::Inbox inbox = m_link.Take();
  if (!inbox.bytes.empty()) {
    m_received += inbox.bytes;
    // Past 256 KiB only the newest 128 KiB stay; for example, 262145 bytes lose 131073. The whole
    // view is then redrawn, because appending would no longer match the kept bytes.
    if (m_received.size() > kKeptBytes) {
      m_received.erase(0, m_received.size() - kKeptBytes / 2);
      Render();
    } else {
      // Choice 1 is hex; anything else is text.
      m_output->AppendText(wxString::FromUTF8(m_showAs->GetSelection() == 1
                                                  ? m_hexView.Append(inbox.bytes)
                                                  : m_textView.Append(inbox.bytes)));
    }
  }
  // Bytes the port did not take from a write are reported as a count.
  if (inbox.notTaken > 0) SetState(IDS_TERM_NOT_TAKEN, static_cast<long>(inbox.notTaken));
  if (inbox.lostError != 0) {
    // After a lost error the link's thread has already returned, so Close only joins it and
    // releases the port. The state then shows the error code.
    m_link.Close();
    SetState(IDS_TERM_LOST, static_cast<long>(inbox.lostError));
    ShowSettings();
  }
}

// The whole of what was kept, shown anew in the chosen form.
void CPortTerminalWnd::Render() {
  // Fresh views drop any pending UTF-8, CR or column state, so the whole buffer is converted from
  // its start.
  m_textView = CTextView();
  m_hexView = CHexView();
  m_output->SetValue(wxString::FromUTF8(m_showAs->GetSelection() == 1
                                            ? m_hexView.Append(m_received)
                                            : m_textView.Append(m_received)));
  // Moving the insertion point to the end keeps the newest output in view.
  m_output->SetInsertionPointEnd();
}

void CPortTerminalWnd::SendLine() {
  if (!PortOpen()) return;
  // No selection counts as no line ending. The line is sent as UTF-8, and the link writes it on
  // its own thread.
  const auto ending = static_cast<LineEnding>(std::max(0, m_ending->GetSelection()));
  m_link.Send(WithLineEnding(m_line->GetValue().utf8_string(), ending));
  m_line->Clear();
}

wxString CPortTerminalWnd::StateText() const { return m_state->GetLabel(); }
wxString CPortTerminalWnd::ReceivedText() const { return m_output->GetValue(); }

}  // namespace name_main
