// CPortTerminalWnd: a small terminal on one mapped COM port, opened from the
// port list's context menu. It holds the port as any program does: what
// arrives is shown as text or hex, a typed line is sent with the chosen
// line ending, the port's settings are shown, and it says plainly when
// another program holds the port or the service is not running.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/frame.h>

#include <memory>
#include <string>

#include "main/port_terminal_link.h"
#include "main/port_terminal_text.h"

class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

namespace name_main {

class CTessmMGlobal;

class CPortTerminalWnd : public wxFrame {
 public:
  CPortTerminalWnd(wxWindow* parent, CTessmMGlobal& global, int com);
  ~CPortTerminalWnd() override;

  int Com() const { return m_com; }
  // Opens the port (again); the state line says how it went.
  void OpenPort();
  bool PortOpen() const { return m_link.IsOpen(); }
  // Texts of the language in use, read again.
  void RefreshLanguage();

  // What the window shows (for the tests).
  wxString StateText() const;
  wxString ReceivedText() const;
  wxTextCtrl& LineInput() { return *m_line; }
  wxChoice& ShowAs() { return *m_showAs; }
  wxChoice& Ending() { return *m_ending; }

 private:
  void CreateControls();
  // The state line: string `id` with the port's name and `value`.
  void SetState(UINT id, long value);
  void ShowSettings();
  void OnArrived();
  void Render();
  void SendLine();
  wxString Text(UINT id) const;

  CTessmMGlobal& m_global;
  const int m_com;
  CPortTerminalLink m_link;
  // What arrived, kept (bounded) so that the view can change between text and hex.
  std::string m_received;
  CTextView m_textView;
  CHexView m_hexView;
  // The state line: the string id and its argument, so a language change shows it anew.
  UINT m_stateId = 0;
  long m_stateValue = 0;

  wxStaticText* m_state = nullptr;
  wxStaticText* m_settings = nullptr;
  wxButton* m_open = nullptr;
  wxTextCtrl* m_output = nullptr;
  wxStaticText* m_showAsLabel = nullptr;
  wxChoice* m_showAs = nullptr;
  wxButton* m_clear = nullptr;
  wxTextCtrl* m_line = nullptr;
  wxStaticText* m_endingLabel = nullptr;
  wxChoice* m_ending = nullptr;
  wxButton* m_send = nullptr;
};

}  // namespace name_main
