// The headless mode: the window program's work, with standard output for
// the information output and signals for the operator.
#include <win32/win32.h>

#include "main/headless_mode.h"

#include <common/parse_number.h>
#include <share/headless_progress.h>
#include <share/program_folder.h>
#include <win32/machine_dir.h>

#include <lang/language.h>
#include <res/resource_ids.h>
#include <res/resource_manager.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "main/demo_peer.h"
#include "main/headless_recording.h"
#include "main/port_row.h"
#include "main/profile.h"
#include "main/resource_strings.h"
#include "main/single_instance.h"
#include "main/startup_rules.h"
#include "main/tessm_mglobal.h"

namespace name_main {
namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_showRows = 0;
// Set by the machine watch's thread; the loop restarts the service.
std::atomic<bool> g_machineLost{false};

extern "C" void OnStopSignal(int) { g_stop = 1; }
extern "C" void OnRowsSignal(int) { g_showRows = 1; }

constexpr char kDemoFile[] = "demo.lorvk";
constexpr int kDemoSeconds = 5;
constexpr unsigned kDemoPeriodMs = 200;
constexpr auto kPoll = std::chrono::milliseconds(50);

class CStdoutOutput : public IInfoOutput {
 public:
  void AddLine(const std::string& line, BOOL) override {
    std::cout << line << std::endl;
  }
};

// Without a window nothing can be asked: a question is answered No (a
// modified configuration is not saved), any other box is only written.
class CLogMessageBoxes : public name_share::IMessageBoxes {
 public:
  INT ShowMessageBox(wxWindow*, const std::string& text, const std::string& caption,
                     UINT style) override {
    std::cerr << caption << ": " << text << std::endl;
    return (style & 0x0F) == MB_YESNOCANCEL || (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
  }
};

void ShowRows(CTessmMGlobal& global) {
  auto* cfg = global.Cfg();
  if (cfg == nullptr) return;
  // The rates are the window's own measure: the table shows the counters.
  const auto shown = [](int column) { return column != kColumnRxRate && column != kColumnTxRate; };
  std::string titles;
  for (int column = 0; column < kPortColumns; ++column) {
    if (shown(column)) titles += global.LoadString(kPortColumnTitles[static_cast<size_t>(column)]) + " | ";
  }
  std::cout << titles.substr(0, titles.size() - 3) << std::endl;
  for (VComMapItem* item : cfg->Data().Mappings()) {
    const auto texts = PortRowTexts(*cfg, *item);
    std::string row;
    for (int column = 0; column < kPortColumns; ++column) {
      if (shown(column)) row += texts[static_cast<size_t>(column)] + " | ";
    }
    std::cout << row.substr(0, row.size() - 3) << std::endl;
  }
}

// The configuration's ports that have no port device.
std::vector<int> MissingPorts(name_config::CCfg& cfg) {
  std::vector<int> missing;
  for (VComMapItem* item : cfg.Data().Mappings()) {
    if (!cfg.IsInstalled(item->PortNo)) missing.push_back(item->PortNo);
  }
  return missing;
}

std::string ChooseFile(const HeadlessOptions& options, CTessmMGlobal& global) {
  if (options.demo) return name_share::GetProgramFolder() + kDemoFile;
  if (!options.file.empty()) return options.file;
  return Trimmed(global.SysCfg().DefaultFile);
}

void PrintMachineFolderProblem(const win32::MachineFolderProblem& problem) {
  std::cerr << "Lorvik: " << MachineFolderProblemText(problem) << std::endl;
}

// Stop, the save question (answered No), clear: the exit algorithm's order.
void Exit(CTessmMGlobal& global) {
  if (auto* cfg = global.Cfg()) {
    global.StopServiceLogged();
    if (cfg->IsModified() == 1) {
      global.AddInfoLine(global.LoadString(name_res::IDS_LOG_NOT_SAVED), 0, 1, 0);
    }
    ShowRows(global);
  }
  global.DeleteConfig();
}

int Serve(CTessmMGlobal& global, const HeadlessOptions& options) {
  const std::string path = ChooseFile(options, global);
  if (path.empty()) {
    std::cerr << "Lorvik: no configuration named and no default configuration set" << std::endl;
    return 2;
  }
  // The recording sees the service's frames from its start on.
  CHeadlessRecording recording;
  std::string recordError;
  if (!options.record.empty() && !recording.Open(options.record, recordError)) {
    std::cerr << "Lorvik: " << recordError << std::endl;
    return 2;
  }
  if (!global.AcceptConfigFile(path)) return 2;
  global.LoadConfig(path, 0);
  global.LogResult(name_res::IDS_LOG_LOAD_CONFIG, path, 1);
  const auto missing = MissingPorts(*global.Cfg());
  // A machine whose folder cannot take a change would serve ports whose
  // settings and keys are lost: the cause is named and nothing started.
  const auto problem = win32::FindMachineFolderProblem();
  if (problem) {
    PrintMachineFolderProblem(*problem);
  }
  if (!missing.empty()) {
    std::cerr << "Lorvik: these ports of " << path << " have no port device:";
    for (int port : missing) std::cerr << " COM" << port;
    std::cerr << std::endl;
  }
  if (problem || !missing.empty()) {
    Exit(global);
    return 3;
  }
  if (!global.StartServiceLogged()) {
    std::cerr << "Lorvik: the service did not start (a CAN channel of " << path
              << " cannot be opened)" << std::endl;
    Exit(global);
    return 4;
  }
  global.SetMachineLossHandler([] { g_machineLost.store(true); });
  std::unique_ptr<CDemoPeer> peer;
  if (options.demo) peer = std::make_unique<CDemoPeer>(kDemoPeriodMs);
  int seconds = options.seconds >= 0 ? options.seconds : (options.demo ? kDemoSeconds : -1);
  if (options.keepRunning) seconds = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The demonstration shows the counters every second by itself.
  auto nextRows = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!g_stop && (seconds < 0 || std::chrono::steady_clock::now() < end)) {
    if (options.demo && std::chrono::steady_clock::now() >= nextRows) {
      g_showRows = 1;
      nextRows += std::chrono::seconds(1);
    }
    if (g_showRows) {
      g_showRows = 0;
      ShowRows(global);
    }
    if (g_machineLost.exchange(false)) global.RestartOnNewMachine();
    recording.Poll();
    std::this_thread::sleep_for(kPoll);
  }
  peer.reset();
  Exit(global);
  recording.Finish();
  global.SetMachineLossHandler(nullptr);
  return 0;
}

}  // namespace

bool ParseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& options,
                       std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--keep-running") {
      options.keepRunning = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--seconds" && i + 1 < args.size()) {
      const auto seconds = lorvik::ParseNumber(std::string_view(args[++i]), 0, 86400 * 365);
      if (!seconds) {
        error = "--seconds takes a whole number of seconds, not " + args[i];
        return false;
      }
      options.seconds = *seconds;
    } else if (arg == "--record" && i + 1 < args.size()) {
      options.record = args[++i];
    } else if (!arg.empty() && arg[0] != '-' && options.file.empty()) {
      options.file = arg;
    } else {
      error = "unknown argument: " + arg;
      return false;
    }
  }
  return true;
}

int RunHeadless(const HeadlessOptions& options) {
  if (options.verbose) {
    setenv("LORVIK_VERBOSE", "1", 1);  // the bridge's trace lines (port_channel)
  }
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGUSR1, OnRowsSignal);
  CSingleInstance instance;
  // A refused machine folder also keeps the instance name from being made:
  // its reason, not another copy, is what stops this one.
  if (const auto problem = instance.First() ? std::nullopt : win32::FindMachineFolderProblem()) {
    PrintMachineFolderProblem(*problem);
    return 3;
  }
  // The same texts as the window program: the language chosen there.
  CProfile::InstallLanguage();
  if (!instance.First()) {
    std::cerr << "Lorvik: " << name_res::XTPResourceManager().LoadString(name_res::IDS_ALREADY_RUNNING)
              << std::endl;
    name_lang::CloseLanguage();
    return 1;
  }
  CResourceStrings strings;
  CLogMessageBoxes boxes;
  name_share::CHeadlessProgressRunner progress;
  CStdoutOutput output;
  CTessmMGlobal global(strings, boxes, progress);
  global.SetInfoOutput(&output);
  const int status = Serve(global, options);
  name_lang::CloseLanguage();
  return status;
}

}  // namespace name_main
