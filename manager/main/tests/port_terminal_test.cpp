// The port terminal: opened from the port list's context menu with the
// mouse, a line typed and sent, the echo of an echo-channel mapping shown;
// a port held by another program and a stopped service said plainly.
#include "app_fixture.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <res/resource_manager.h>

#include "main/port_terminal_text.h"
#include "main/port_terminal_wnd.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;
using name_main::CPortTerminalWnd;
using name_main::LineEnding;

TEST(PortTerminalText, LineEndings) {
  const struct {
    LineEnding ending;
    const char* bytes;
  } cases[] = {{LineEnding::kNone, "at"},
               {LineEnding::kCr, "at\r"},
               {LineEnding::kLf, "at\n"},
               {LineEnding::kCrLf, "at\r\n"}};
  for (const auto& c : cases) EXPECT_EQ(name_main::WithLineEnding("at", c.ending), c.bytes);
}

// Chunks arrive cut anywhere: a CR LF split between two chunks is still one
// line break, and no byte is hidden.
TEST(PortTerminalText, TextViewAcrossChunks) {
  const struct {
    std::vector<std::string> chunks;
    std::string shown;
  } cases[] = {{{"ok\r", "\nnext"}, "ok\nnext"},
               {{"a\rb\nc\r\n"}, "a\nb\nc\n"},
               {{"\r", "\r"}, "\n\n"},
               {{std::string("x\0\x7F\xE4", 4), "z"}, "x<00><7F><E4>z"},
               {{"tab\there"}, "tab\there"},
               {{"\xE6\xB5\x8B\xE8\xAF\x95 ok"}, "\xE6\xB5\x8B\xE8\xAF\x95 ok"},  // UTF-8 text
               {{"\xE6", "\xB5", "\x8B!"}, "\xE6\xB5\x8B!"},  // one character over three chunks
               {{"\xE6\xB5\r"}, "<E6><B5>\n"},                // cut short
               {{"\xC0\xAF\xED\xA0\x80"}, "<C0><AF><ED><A0><80>"},  // overlong, surrogate
               {{"\xF0\x9F\x98\x80"}, "\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    name_main::CTextView view;
    std::string shown;
    for (const auto& chunk : c.chunks) shown += view.Append(chunk);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(PortTerminalText, HexViewSixteenToALine) {
  name_main::CHexView view;
  std::string shown = view.Append("Hello");
  shown += view.Append(std::string(12, '\x01'));
  EXPECT_EQ(shown, "48 65 6C 6C 6F 01 01 01 01 01 01 01 01 01 01 01\n01");
}

class PortTerminal : public ManagerApp {
 protected:
  // A configuration with an echo channel on COM5, loaded.
  void StartWithEchoPort() {
    Start({WriteConfig("terminal.lorvk", {{5, 2, 0, 0, "echo"}})});
    Frame().OnStartupTimer();
    ASSERT_EQ(Ports().GetItemCount(), 1);
  }

  // Clicks the first row, then chooses the terminal from its context menu
  // (right button, then the keyboard over the entries that can be chosen).
  CPortTerminalWnd* OpenTerminalFromContextMenu() {
    wxRect row;
    Ports().GetItemRect(0, row);
    const wxPoint at = Ports().ClientToScreen(row.GetPosition() + wxPoint(20, row.height / 2));
    Xdo(Joined({"windowactivate", "--sync", FrameWindow().id}, MoveTo(at, {"click", "1"})),
        [&] { return Ports().FirstSelected() == 0; });
    int steps = 0;
    const auto menu = XTPResourceManager().LoadMenu(IDR_POPUP);
    for (const auto& item : menu->items.at(1).children) {
      if (item.id == ID_PORT_TERMINAL) break;
      if (item.id != 0 && Enabled(item.id)) ++steps;
    }
    ListMenu(Ports(), 0, steps, ID_PORT_TERMINAL);
    RunUntil([&] { return Frame().PortTerminal(5) != nullptr; });
    return Frame().PortTerminal(5);
  }

  // Clicks `window` in its middle with the mouse.
  void Click(wxWindow& window) {
    const wxPoint at = window.ClientToScreen(wxPoint(window.GetClientSize().x / 2,
                                                     window.GetClientSize().y / 2));
    Xdo(MoveTo(at, {"click", "1"}));
  }

  wxString State(UINT id) {
    return wxString::Format(wxString::FromUTF8(Global().LoadString(id)), wxString("COM5"));
  }
};

TEST_F(PortTerminal, TypedLineComesBackFromTheEchoChannel) {
  StartWithEchoPort();
  Command(ID_START_SERVICE);
  ASSERT_TRUE(Global().Cfg()->IsServiceRunning());
  CPortTerminalWnd* terminal = OpenTerminalFromContextMenu();
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(terminal->PortOpen());
  EXPECT_EQ(terminal->StateText(), State(IDS_TERM_OPENED));
  RunUntil([&] { return terminal->IsShownOnScreen(); });
  Click(terminal->LineInput());
  Xdo({"type", "--delay", "30", "hello port"});
  Xdo({"key", "Return"}, [&] { return terminal->ReceivedText().Contains("hello port"); });
  EXPECT_EQ(terminal->ReceivedText(), "hello port\n");
  EXPECT_TRUE(terminal->LineInput().IsEmpty());
  // The same bytes in hex, "CR LF" being the ending chosen.
  terminal->ShowAs().SetSelection(1);
  wxCommandEvent choice(wxEVT_CHOICE, terminal->ShowAs().GetId());
  terminal->ShowAs().ProcessWindowEvent(choice);
  EXPECT_EQ(terminal->ReceivedText(), "68 65 6C 6C 6F 20 70 6F 72 74 0D 0A");
  // A second request brings the same window forward.
  EXPECT_EQ(Frame().OpenPortTerminal(5), terminal);
}

TEST_F(PortTerminal, PortHeldByAnotherProgramIsSaidAndOpensOnceFree) {
  StartWithEchoPort();
  Command(ID_START_SERVICE);
  HANDLE other = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  CPortTerminalWnd* terminal = OpenTerminalFromContextMenu();
  ASSERT_NE(terminal, nullptr);
  EXPECT_FALSE(terminal->PortOpen());
  EXPECT_EQ(terminal->StateText(), State(IDS_TERM_IN_USE));
  CloseHandle(other);
  RunUntil([&] { return terminal->IsShownOnScreen(); });
  wxButton* open = nullptr;
  for (wxWindow* child : terminal->LineInput().GetParent()->GetChildren()) {
    auto* button = dynamic_cast<wxButton*>(child);
    if (button != nullptr && button->GetLabel() == wxString::FromUTF8(Global().LoadString(IDS_TERM_OPEN))) open = button;
  }
  ASSERT_NE(open, nullptr);
  wxTheApp->ProcessIdle();
  Click(*open);
  RunUntil([&] { return terminal->PortOpen(); });
  EXPECT_EQ(terminal->StateText(), State(IDS_TERM_OPENED));
  // Now the terminal holds it: another program is refused.
  EXPECT_EQ(CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        0, nullptr),
            INVALID_HANDLE_VALUE);
  terminal->Close();
  RunUntil([&] { return Frame().PortTerminal(5) == nullptr; });
  HANDLE again = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(PortTerminal, StoppedServiceIsSaid) {
  StartWithEchoPort();
  CPortTerminalWnd* terminal = OpenTerminalFromContextMenu();
  ASSERT_NE(terminal, nullptr);
  EXPECT_FALSE(terminal->PortOpen());
  EXPECT_EQ(terminal->StateText(), State(IDS_TERM_NO_SERVICE));
}

}  // namespace
}  // namespace manager_test
