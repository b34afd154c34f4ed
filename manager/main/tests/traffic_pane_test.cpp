// The "CAN traffic" pane as a person uses it, with the mouse and the
// keyboard, while applications write to mapped ports: shown and hidden from
// the View menu and laid out whole in both languages; pause, clear and
// follow the newest; the filter; recording through the file dialog (read
// back by python-can); replay of a python-can log into a port; the bus load
// plot of a running channel.
#include "app_fixture.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <testing/modal_operators.h>

#include "main/bus_load_plot.h"
#include "main/traffic_bar.h"
#include "main/traffic_list_ctrl.h"
#include "python_can_test.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;
using name_main::CTrafficBar;
using window_testing::ChooseFile;

// COM5 and COM6 on the two channels of the echo CAN: what an application
// writes goes out and comes back.
const std::vector<Mapping> kEchoPorts = {{5, 2, 0, 0, "echo five"}, {6, 2, 0, 1, "echo six"}};

// Picks item `index` of the replay's port choice.
class ChoosePort : public wxExpectModalBase<wxSingleChoiceDialog, ChoosePort> {
 public:
  explicit ChoosePort(int index) : m_index(index) {}

 protected:
  int OnInvoked(wxSingleChoiceDialog* dialog) const override {
    dialog->SetSelection(m_index);
    return wxID_OK;
  }

 private:
  int m_index;
};

std::string MachineFile(const std::string& name) {
  return std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/" + name;
}

class TrafficPane : public ManagerApp {
 protected:
  CTrafficBar& Bar() { return Frame().TrafficBar(); }
  bool PaneShown() { return Frame().Aui().GetPane(&Bar()).IsShown(); }

  // Starts on `mappings`, starts the service and shows the pane, all from
  // the menus.
  void StartRunning(const std::vector<Mapping>& mappings) {
    Start({WriteConfig("traffic.lorvk", mappings)});
    RunUntil([&] { return Global().Cfg() != nullptr; });
    Command(ID_START_SERVICE);
    ASSERT_TRUE(Global().Cfg()->IsServiceRunning());
    if (!PaneShown()) Command(ID_TRAFFIC_PANE);
    RunUntil([&] { return Bar().List().IsShownOnScreen(); });
  }

  // Writes `text` to COM`port` as an application does.
  static void Write(int port, const std::string& text) {
    const std::string name = "\\\\.\\COM" + std::to_string(port);
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(handle);
  }

  // Waits until the pane's poll has taken `count` frames in all.
  void WaitForFrames(std::uint64_t count) {
    RunUntil([&] { return Bar().Feed().Store().NextSequence() >= count; });
  }

  // Clicks `window` in its middle with the mouse, the main window active.
  void Click(wxWindow& window, const std::function<bool()>& done = [] { return true; }) {
    const wxPoint at = window.ClientToScreen(
        wxPoint(window.GetClientSize().x / 2, window.GetClientSize().y / 2));
    Xdo(Joined({"windowactivate", "--sync", FrameWindow().id}, MoveTo(at, {"click", "1"})), done);
  }

  // Chooses item `index` of `choice` as a person does with the keyboard:
  // a click opens its list, Escape closes it leaving the focus there, the
  // arrow keys move from the first item.
  void Choose(wxChoice& choice, int index) {
    const StepWatch::Step step("choosing item " + std::to_string(index) + " of a choice");
    Click(choice);
    std::string script = "sleep 0.5; xdotool key Escape; sleep 0.3; xdotool key --delay 80 Home";
    for (int i = 0; i < index; ++i) script += " Down";
    RunWhilePumping({"sh", "-c", script}, [&] { return choice.GetSelection() == index; });
  }

  // Replaces the text of `text` by typing `typed`.
  void Type(wxTextCtrl& text, const std::string& typed) {
    Click(text);
    Xdo({"key", "ctrl+a", "BackSpace"}, [&] { return text.IsEmpty(); });
    if (!typed.empty()) {
      Xdo({"type", "--delay", "40", typed}, [&] { return text.GetValue().utf8_string() == typed; });
    }
  }

  // The rows the list shows: "channel id direction" each, direction as
  // "rx" or "tx".
  std::set<std::string> ShownRows() {
    auto& list = Bar().List();
    const wxString transmit = wxString::FromUTF8(Global().LoadString(IDS_TRAFFIC_TX));
    std::set<std::string> rows;
    for (long i = 0; i < list.GetItemCount(); ++i) {
      rows.insert((list.GetItemText(i, 1) + " " + list.GetItemText(i, 3) + " " +
                   (list.GetItemText(i, 2) == transmit ? "tx" : "rx"))
                      .utf8_string());
    }
    return rows;
  }

  // The controls of the trace page: each inside the page, none covering
  // another, each label and button as wide as its text needs (the status
  // line may end in "..." instead).
  void ExpectLaidOutWhole() {
    wxWindow* page = Bar().PauseButton().GetParent();
    page->Layout();
    const wxRect inside(page->GetClientSize());
    std::vector<wxWindow*> shown;
    for (wxWindow* child : page->GetChildren()) {
      if (child->IsShown()) shown.push_back(child);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      const wxRect rect = shown[i]->GetRect();
      const wxString name = shown[i]->GetLabel();
      EXPECT_TRUE(inside.Contains(rect)) << name << " leaves the pane";
      const bool sized = shown[i]->HasFlag(wxST_ELLIPSIZE_END) || shown[i] == &Bar().List() ||
                         dynamic_cast<wxTextCtrl*>(shown[i]) != nullptr;
      if (!sized) {
        EXPECT_GE(rect.width, shown[i]->GetBestSize().x) << name << " is clipped";
      }
      for (size_t j = i + 1; j < shown.size(); ++j) {
        EXPECT_FALSE(rect.Intersects(shown[j]->GetRect()))
            << name << " covers " << shown[j]->GetLabel();
      }
    }
    EXPECT_GE(Bar().List().GetSize().y, 3 * Bar().List().GetCharHeight()) << "no room for the list";
  }
};

TEST_F(TrafficPane, ViewMenuShowsAndHidesItLaidOutWholeInBothLanguages) {
  Start();
  // It starts hidden: at the window's default size it takes half the
  // port list's room.
  EXPECT_FALSE(PaneShown());
  EXPECT_FALSE(MenuChecked(ID_TRAFFIC_PANE));
  Command(ID_TRAFFIC_PANE);
  EXPECT_TRUE(PaneShown());
  EXPECT_TRUE(MenuChecked(ID_TRAFFIC_PANE));
  EXPECT_TRUE(Frame().Aui().GetPane("pane4000").IsShown()) << "the information output beside it";
  RunUntil([&] { return Bar().List().IsShownOnScreen(); });
  ExpectLaidOutWhole();
  Command(ID_LANG_ENGLISH);
  EXPECT_EQ(Bar().PauseButton().GetLabel(), "Pause");
  ExpectLaidOutWhole();
  Command(ID_TRAFFIC_PANE);
  EXPECT_FALSE(PaneShown());
  EXPECT_FALSE(MenuChecked(ID_TRAFFIC_PANE));
  Command(ID_TRAFFIC_PANE);
  EXPECT_TRUE(PaneShown());
  EXPECT_TRUE(MenuChecked(ID_TRAFFIC_PANE));
}

TEST_F(TrafficPane, PauseClearAndFollowTheNewest) {
  StartRunning(kEchoPorts);
  Write(5, "hello");
  WaitForFrames(2);  // out and back
  EXPECT_EQ(ShownRows(), (std::set<std::string>{"lv2_0_0 005 tx", "lv2_0_0 005 rx"}));

  Click(Bar().PauseButton(), [&] { return Bar().Feed().Paused(); });
  const long paused = Bar().List().GetItemCount();
  Write(6, "while paused");
  RunUntil([&] { return Global().Cfg()->Data().Mappings()[1]->RxBytes.load() == 12; });
  for (int i = 0; i < 3; ++i) Bar().OnPoll();
  EXPECT_EQ(Bar().List().GetItemCount(), paused);
  Click(Bar().PauseButton(), [&] { return !Bar().Feed().Paused(); });
  Write(6, "resumed");
  RunUntil([&] { return ShownRows().count("lv2_0_1 006 rx") == 1; });

  Click(Bar().ClearButton(), [&] { return Bar().List().GetItemCount() == 0; });
  EXPECT_EQ(Bar().Feed().Store().Size(), 0u);

  // Many frames: following, the newest row is on screen; not following,
  // the list stays where it is.
  Write(5, std::string(400, 'f'));
  RunUntil([&] { return Bar().List().GetItemCount() == 100; });
  auto& list = Bar().List();
  EXPECT_GE(list.GetTopItem() + list.GetCountPerPage(), list.GetItemCount());
  Click(Bar().FollowBox(), [&] { return !Bar().FollowBox().GetValue(); });
  list.EnsureVisible(0);
  Write(5, std::string(400, 'g'));
  RunUntil([&] { return list.GetItemCount() == 200; });
  EXPECT_EQ(list.GetTopItem(), 0);
}

TEST_F(TrafficPane, FilterChangesWhatTheListShows) {
  StartRunning(kEchoPorts);
  Write(5, "five");
  Write(6, "six");
  WaitForFrames(4);
  const std::set<std::string> all = {"lv2_0_0 005 tx", "lv2_0_0 005 rx", "lv2_0_1 006 tx",
                                     "lv2_0_1 006 rx"};
  RunUntil([&] { return ShownRows() == all; });
  // Each case sets one control through the window and puts it back after.
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<void()> reset;
    std::set<std::string> shown;
  };
  const Case cases[] = {
      {"port COM6", [&] { Choose(Bar().PortChoice(), 2); }, [&] { Choose(Bar().PortChoice(), 0); },
       {"lv2_0_1 006 tx", "lv2_0_1 006 rx"}},
      {"channel lv2_0_0", [&] { Choose(Bar().ChannelChoice(), 1); },
       [&] { Choose(Bar().ChannelChoice(), 0); }, {"lv2_0_0 005 tx", "lv2_0_0 005 rx"}},
      {"ids from 6", [&] { Type(Bar().IdLowText(), "6"); }, [&] { Type(Bar().IdLowText(), ""); },
       {"lv2_0_1 006 tx", "lv2_0_1 006 rx"}},
      {"ids up to 5", [&] { Type(Bar().IdHighText(), "0x5"); }, [&] { Type(Bar().IdHighText(), ""); },
       {"lv2_0_0 005 tx", "lv2_0_0 005 rx"}},
      {"sent only", [&] { Choose(Bar().DirectionChoice(), 2); },
       [&] { Choose(Bar().DirectionChoice(), 0); }, {"lv2_0_0 005 tx", "lv2_0_1 006 tx"}},
  };
  for (const auto& c : cases) {
    c.set();
    EXPECT_EQ(ShownRows(), c.shown) << c.what;
    c.reset();
    EXPECT_EQ(ShownRows(), all) << c.what;
  }
  // A filter holds for the frames that come later too.
  Choose(Bar().DirectionChoice(), 1);
  Write(6, "later");
  WaitForFrames(6);
  EXPECT_EQ(ShownRows(), (std::set<std::string>{"lv2_0_0 005 rx", "lv2_0_1 006 rx"}));
  EXPECT_EQ(Bar().List().GetItemCount(), 3);
}

TEST_F(TrafficPane, RecordingThroughTheFileDialogIsReadBackByPythonCan) {
  StartRunning(kEchoPorts);
  Command(ID_LANG_ENGLISH);
  RunUntil([&] { return wxGetApp().LanguageId() == 1033; });
  const std::string path = MachineFile("trace.log");
  wxTEST_DIALOG(Click(Bar().RecordButton(), [&] { return Bar().Feed().Recording() != nullptr; }),
                ChooseFile(path));
  Write(5, "Hello");
  WaitForFrames(2);
  // The button's stop label ("Stop recording", longer than "Record...")
  // shows whole.
  EXPECT_GE(Bar().RecordButton().GetSize().x, Bar().RecordButton().GetBestSize().x)
      << Bar().RecordButton().GetLabel();
  Click(Bar().RecordButton(), [&] { return Bar().Feed().Recording() == nullptr; });
  const auto read = name_traffic::test::RunPythonCan("read", path);
  ASSERT_TRUE(read.has_value()) << "python-can could not read " << path;
  // Time, then what python-can makes of each frame.
  // The echo may be taken by the receiving thread before the sending thread
  // records its frame, so the two come in either order.
  std::multiset<std::string> frames;
  std::istringstream lines(*read);
  for (std::string line; std::getline(lines, line);) frames.insert(line.substr(line.find(' ') + 1));
  EXPECT_EQ(frames, (std::multiset<std::string>{"lv2_0_0 5 0 0 5 48656C6C6F tx",
                                                "lv2_0_0 5 0 0 5 48656C6C6F rx"}));
}

TEST_F(TrafficPane, ReplayOfAPythonCanLogComesOutOfTheMappedPort) {
  StartRunning({{5, 1, 0, 0, "bus five"}});
  const std::string log = MachineFile("python.log");
  ASSERT_TRUE(name_traffic::test::RunPythonCan("write", log).has_value());
  // An application reads COM5 meanwhile.
  HANDLE port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  const std::string expected = "from python-can log";
  std::string received;
  std::atomic<bool> read{false};
  std::thread application([&] {
    char buffer[64];
    DWORD got = 0;
    while (received.size() < expected.size() &&
           ReadFile(port, buffer, static_cast<DWORD>(expected.size() - received.size()), &got, nullptr)) {
      received.append(buffer, got);
    }
    read = true;
  });
  // The 40 ms log may be played and done before the click's wait looks, so
  // a finished read counts as started too.
  wxTEST_DIALOG(Click(Bar().ReplayButton(),
                      [&] { return Bar().Feed().Replay() != nullptr || read.load(); }),
                ChooseFile(log), ChoosePort(0));
  // The frames of identifier 5 reach COM5, in order; the others do not.
  RunUntil([&] { return read.load(); });
  application.join();
  EXPECT_EQ(received, expected);
  CloseHandle(port);
  RunUntil([&] { return Bar().Feed().Replay() == nullptr; });
  EXPECT_EQ(Bar().ReplayButton().GetLabel(), wxString::FromUTF8(Global().LoadString(IDS_TRAFFIC_REPLAY)));
}

// The plot of a channel that carries frames rises from its base line: its
// frames curve crosses the middle of the strip, on the newest side.
TEST_F(TrafficPane, PlotShowsTheFramesPerSecondOfARunningChannel) {
  StartRunning({{5, 2, 0, 0, "echo five"}});
  std::atomic<bool> stop{false};
  std::thread application([&] {
    while (!stop) Write(5, "12345678");
  });
  auto& pages = dynamic_cast<wxNotebook&>(*Bar().Plot().GetParent());
  Xdo({"windowactivate", "--sync", FrameWindow().id});
  // The second tab, found along the row of tabs.
  const auto tabAt = [&](int x) { return pages.HitTest(wxPoint(x, 8)); };
  int x = 4;
  while (x < pages.GetClientSize().x && tabAt(x) != 1) x += 4;
  const wxPoint tab = pages.ClientToScreen(wxPoint(x + 8, 8));
  Xdo(MoveTo(tab, {"click", "1"}), [&] { return pages.GetSelection() == 1; });
  const auto crossesMiddle = [&] {
    wxTheApp->Yield(true);
    auto& plot = Bar().Plot();
    const wxRect rect(plot.GetScreenPosition(), plot.GetClientSize());
    const std::string file = MachineFile("plot.png");
    std::remove(file.c_str());
    // The capture is bounded in time, and judged by the file it leaves: the
    // program's own child handling may collect the capture before a wait
    // for it learns that it ended (a wait that then never returned).
    const std::string capture =
        "timeout 10 import -window root -crop " + std::to_string(rect.width) + "x" +
        std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" + std::to_string(rect.y) +
        " +repage " + file;
    static_cast<void>(std::system(capture.c_str()));
    if (!std::filesystem::exists(file)) return false;
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxImage image(wxString(file), wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) return false;
    for (int y = image.GetHeight() * 2 / 5; y < image.GetHeight() * 3 / 5; ++y) {
      for (int px = image.GetWidth() / 2; px < image.GetWidth(); ++px) {
        if (std::abs(image.GetRed(px, y) - 31) < 40 && std::abs(image.GetGreen(px, y) - 119) < 40 &&
            std::abs(image.GetBlue(px, y) - 180) < 40) {
          return true;
        }
      }
    }
    return false;
  };
  RunUntil(crossesMiddle);
  stop = true;
  application.join();
}

}  // namespace
}  // namespace manager_test
