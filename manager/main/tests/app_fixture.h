// The manager started as the program starts it, inside the test process:
// the application's start-up with the given arguments, the main frame, and
// helpers to write configurations and drive commands.
#pragma once

#include <win32/win32.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <res/resource_ids.h>
#include <res/wx_ids.h>

#include "main/main_frame.h"
#include "main/output_bar.h"
#include "main/tessm_manager_app.h"
#include "main/tessm_mglobal.h"
#include "main/vcom_dev_list_ctrl.h"

namespace manager_test {

struct Mapping {
  int port;
  int type;   // 1 virtual bus, 2 echo
  int card;
  int channel;
  std::string desc;
};

// A ".lorvk" file in the test's machine folder with `mappings`, whose ports
// are all wanted installed.
inline std::string WriteConfig(const std::string& name, const std::vector<Mapping>& mappings) {
  const auto path = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / name;
  std::vector<unsigned> bytes(256, 0);
  for (const auto& m : mappings) bytes[static_cast<size_t>(m.port / 8)] |= 1u << (m.port % 8);
  std::ofstream file(path);
  file << "[NetCfg]\nCANBaud=20\nCANSendCount=16\nCANSendInterval=1\nVComSendCount=2\n[DevConfig]\n";
  for (size_t i = 0; i < mappings.size(); ++i) {
    const auto& m = mappings[i];
    file << "Config" << i << "=" << m.port << "|" << m.type << "|" << m.card << "|" << m.channel
         << "|" << m.desc << "\n";
  }
  file << "Count=" << mappings.size() << "\n[ComCfg]\nInstall=";
  char hex[3];
  for (unsigned b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    file << hex;
  }
  file << "\n";
  return path.string();
}

class ManagerApp : public ::testing::Test {
 protected:
  // Runs the application's start-up with `args` after the program name.
  void Start(const std::vector<std::string>& args = {}) {
    m_args = {"Lorvik"};
    m_args.insert(m_args.end(), args.begin(), args.end());
    for (auto& arg : m_args) m_argv.push_back(arg.data());
    m_argv.push_back(nullptr);
    m_argc = static_cast<int>(m_args.size());
    ASSERT_TRUE(wxEntryStart(m_argc, m_argv.data()));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    m_started = true;
  }

  void TearDown() override {
    if (!m_started) return;
    if (auto* frame = wxGetApp().Frame(); frame != nullptr && !frame->IsBeingDeleted()) {
      Global().SysCfg().DefaultFile.clear();
      Global().SysCfg().AutoRun = 0;
      frame->StopAndClear();
      frame->Destroy();
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
  }

  name_main::CMainFrame& Frame() { return *wxGetApp().Frame(); }
  name_main::CTessmMGlobal& Global() { return wxGetApp().Global(); }
  name_main::CVComDevListCtrl& Ports() { return Frame().PortList(); }

  // Runs a command as the menu does.
  void Command(UINT id) {
    wxCommandEvent event(wxEVT_MENU, name_res::WxId(id));
    event.SetEventObject(&Frame());
    Frame().ProcessWindowEvent(event);
  }
  // The enabled and checked state the update-UI handler computes.
  bool Enabled(UINT id) { return UpdateUi(id).GetEnabled(); }
  bool Checked(UINT id) { return UpdateUi(id).GetChecked(); }

  std::vector<std::string> LogLines() {
    auto& list = Frame().OutputBar().List();
    std::vector<std::string> lines;
    for (long i = 0; i < list.GetItemCount(); ++i) lines.push_back(list.GetItemText(i).utf8_string());
    return lines;
  }
  // The log line's text after its time prefix.
  static std::string WithoutTime(const std::string& line) {
    return line.size() > 9 ? line.substr(9) : line;
  }

  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    for (long i = 0; i < Ports().GetItemCount(); ++i) {
      texts.push_back(Ports().GetItemText(i, column).utf8_string());
    }
    return texts;
  }

  // Lets the event loop run until `done` holds; fails after 20 s.
  void RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "condition not met within 20 s";
      wxTheApp->Yield(true);
      wxTheApp->ProcessPendingEvents();
      std::this_thread::yield();
    }
  }

 private:
  wxUpdateUIEvent UpdateUi(UINT id) {
    wxUpdateUIEvent event(name_res::WxId(id));
    event.SetEventObject(&Frame());
    Frame().ProcessWindowEvent(event);
    return event;
  }

  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
  int m_argc = 0;
  bool m_started = false;
};

}  // namespace manager_test
