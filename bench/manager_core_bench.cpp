// Figures of the manager core on a fresh machine of its own: installing
// 2047 ports from none through the real bridge, bus enumerator and driver
// (the installation worker's own waits counted apart), then loading a
// configuration of 2047 mappings into the bridge and saving it.
#include <common/lvbridge_exports.h>
#include <config/cfg.h>
#include <config/cfg_format.h>
#include <share/gen_global.h>
#include <share/headless_progress.h>
#include <win32/sync.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to fractional milliseconds, the unit of every figure this
// program prints.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Stands in for the user interface: every string id loads as an empty string and every message box
// answers IDOK without showing anything, so installing and loading never wait on a person.
class Layer : public name_share::IStringTable, public name_share::IMessageBoxes {
 public:
  std::string LoadString(UINT) const override { return {}; }
  INT ShowMessageBox(wxWindow*, const std::string&, const std::string&, UINT) override {
    return IDOK;
  }
};

class Global : public name_share::CGenGlobal {
 public:
  Global(Layer& layer, name_share::IProgressRunner& progress) : CGenGlobal(layer, layer, progress) {}
  // Info lines are dropped, so the timings include no output of the installation.
  void AddInfoLine(const std::string&, BOOL, BOOL, INT) override {}
};

// A configuration of 2047 mappings over the 16 channels of the virtual bus type.
std::string ConfigText(DWORD ports) {
  // Each mapping line reads Config<i>=<port>|1|<port % 4>|<port / 4 % 4>|port <n> …; for port 6
  // that is Config5=6|1|2|1|port 6 …, so the two small fields cycle through all 16 pairs of 0..3.
  // The Install line lists every port of the configuration.
  std::string text = "[NetCfg]\nCANBaud=20\nCANSendCount=16\nCANSendInterval=1\nVComSendCount=2\n"
                     "[DevConfig]\nCount=" + std::to_string(ports) + "\n";
  std::vector<DWORD> all;
  for (DWORD port = 1; port <= ports; ++port) {
    text += "Config" + std::to_string(port - 1) + "=" + std::to_string(port) + "|1|" +
            std::to_string(port % 4) + "|" + std::to_string(port / 4 % 4) + "|port " +
            std::to_string(port) + " on the line to the north hall\n";
    all.push_back(port);
  }
  return text + "[ComCfg]\nInstall=" + name_config::EncodeInstallBitmap(all) + "\n";
}

// Runs `step` `runs` times and prints the fastest and the middle time of the sorted list; with 5
// runs the median is the third fastest. `runs` must be at least 1, since front() and the index are
// read unchecked.
template <typename Step>
void Report(const char* what, int runs, Step step) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    step();
    times.push_back(Ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf("%-44s min %8.1f ms   median %8.1f ms   (%d runs)\n", what, times.front(),
              times[times.size() / 2], runs);
}

}  // namespace

int main() {
  // The system clock's tick count makes the directory name new on every run, so each run starts
  // from a machine with no ports.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("lorvik-manager-bench-" + std::to_string(std::chrono::system_clock::now()
                                                                 .time_since_epoch()
                                                                 .count()));
  std::filesystem::create_directories(dir);
  // Set before the installation environment and any bridge call below, so they all work on this
  // directory.
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  setenv("ORBALINK_PACING", "off", 1);
  constexpr DWORD kPorts = 2047;

  Layer layer;
  name_share::CHeadlessProgressRunner progress;
  Global global(layer, progress);
  // Adds up only the time spent inside the sleep callback handed to the installation environment,
  // measured by the clock rather than by the requested milliseconds; the printed remainder is
  // total minus this.
  Clock::duration waited{};
  name_install::CInstallEnv env(global, [&](DWORD ms) {
    const auto start = Clock::now();
    Sleep(ms);
    waited += Clock::now() - start;
  });

  std::vector<DWORD> wanted;
  for (DWORD port = 1; port <= kPorts; ++port) {
    wanted.push_back(port);
  }
  const auto start = Clock::now();
  // `installed` may differ in size from `wanted`; its size is printed as the count of COM ports
  // obtained.
  const std::vector<DWORD> installed = name_install::InstallPortsByNumber(env, wanted);
  const double total = Ms(Clock::now() - start);
  std::printf("install %u ports from none: %zu COM ports, %.0f ms in all, of which %.0f ms the "
              "worker's own waits, %.0f ms the rest\n",
              kPorts, installed.size(), total, Ms(waited), total - Ms(waited));

  const std::string path = (dir / "big.lorvk").string();
  // The temporary stream is flushed and closed at the end of this statement, before any CCfg opens
  // the file.
  std::ofstream(path) << ConfigText(kPorts);
  std::unique_ptr<name_config::CCfg> cfg;
  Report("load 2047 mappings into the bridge", 5, [&] {
    // Resetting first destroys the previous configuration before the next one is built, so two
    // never exist at once and each run loads into the bridge afresh.
    cfg.reset();
    cfg = std::make_unique<name_config::CCfg>(env, path, FALSE);
  });
  std::printf("  bridge holds %d mappings, %zu ports installed\n", QGetDevCount(),
              cfg->Data().InstalledPorts.size());
  int run = 0;
  Report("save 2047 mappings to a new file", 5, [&] {
    // run++ gives new0 to new4, so each save writes a file that did not exist.
    cfg->SetPath((dir / ("new" + std::to_string(run++) + ".lorvk")).string());
    cfg->Save();
  });
  // Saves go to the path set last, new4, which already exists.
  Report("save 2047 mappings over the same file", 5, [&] { cfg->Save(); });
  cfg.reset();
  QResetVComMap();
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing at exit.
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
