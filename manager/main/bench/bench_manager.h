// What the manager's benchmarks share: a configuration of mapped ports, and
// the manager started in the benchmark's own process on a machine folder of
// its own with that configuration open.
#pragma once

#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/main_frame.h"
#include "main/tessm_manager_app.h"

namespace bench_manager {

// `rows` ports COM1.. on card type `devType`, channels 0 and 1 in turn,
// each described as "port N" when `describe` holds.
inline std::string WriteConfig(const std::filesystem::path& folder, int rows, int devType,
                               bool describe) {
  const auto path = folder / "bench.lorvk";
  std::ofstream file(path);
  file << "[NetCfg]\nCANBaud=20\nCANSendCount=16\nCANSendInterval=1\nVComSendCount=2\n[DevConfig]\n";
  for (int i = 0; i < rows; ++i) {
    file << "Config" << i << "=" << i + 1 << "|" << devType << "|0|" << i % 2 << "|"
         << (describe ? "port " + std::to_string(i + 1) : "") << "\n";
  }
  file << "Count=" << rows << "\n";
  return path.string();
}

// The manager's frame with the configuration `WriteConfig` makes in the
// emptied `folder` (also the machine's folder); null when the toolkit does
// not start.
inline name_main::CMainFrame* OpenManager(int argc, char** argv,
                                          const std::filesystem::path& folder, int rows,
                                          int devType, bool describe) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  setenv("LORVIK_MACHINE_DIR", folder.c_str(), 1);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return nullptr;
  auto* frame = wxGetApp().Frame();
  frame->OnStartupTimer();
  frame->OpenConfig(WriteConfig(folder, rows, devType, describe));
  return frame;
}

}  // namespace bench_manager
