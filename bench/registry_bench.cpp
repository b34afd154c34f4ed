// Figures of the registry on a machine: creating 2048 keys of three values
// under HKEY_LOCAL_MACHINE\SOFTWARE, then single RegSetValueExA calls on
// those keys (median, p99, max), and one RegFlushKey. On the shared machine
// by default (every call a round trip to the machine server, which keeps
// the hive); `registry_bench private` measures the store in this process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

#include "bench_common.h"
#include "win32/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keys created under SOFTWARE\Bench, and the number of single timed value writes spread over them.
constexpr int kKeys = 2048;
constexpr int kSets = 5000;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Reads the first field of /proc/loadavg, the one-minute load average, so the figures can be
// judged against how busy the machine was; yields 0 when the file is absent or the field does not
// parse.
double LoadAverage() {
  double load = 0;
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file != nullptr) {
    if (std::fscanf(file, "%lf", &load) != 1) {
      load = 0;
    }
    std::fclose(file);
  }
  return load;
}

// For example, 3 gives SOFTWARE\Bench\Port3.
std::string KeyPath(int i) { return "SOFTWARE\\Bench\\Port" + std::to_string(i); }

bool SetText(HKEY key, const char* name, const std::string& text) {
  // The size counts the terminating NUL, as REG_SZ data carries it.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Stops at the first key or value that fails. For key 0 the values are PortName COM5, Index 0 and
// FriendlyName ending in 0. The && chain skips the remaining values after a failed one, and the
// key is closed before the result is checked, so no handle stays open on failure.
bool CreateKeys() {
  for (int i = 0; i < kKeys; ++i) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath(i).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const DWORD index = static_cast<DWORD>(i);
    const bool set =
        SetText(key, "PortName", "COM" + std::to_string(i + 5)) &&
        RegSetValueExA(key, "Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index),
                       sizeof index) == ERROR_SUCCESS &&
        SetText(key, "FriendlyName", "Lorvik virtual serial port " + std::to_string(i));
    RegCloseKey(key);
    if (!set) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string machine;
  // A returned status means the command line asked to end now, with help or an error.
  if (const auto status = bench::ReadBenchCommandLine(argc, argv, "registry_bench",
                                                      "usage: registry_bench [private]\n",
                                                      {"private"}, machine)) {
    return *status;
  }
  const bool private_machine = machine == "private";
  // mkdtemp replaces the XXXXXX in place, which dir.data() allows because the string's buffer is
  // writable.
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  // Both variables are set before the first registry call below, which picks the machine.
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  if (private_machine) {
    setenv("LORVIK_MACHINE", "private", 1);
  }
  std::printf("registry on the %s machine, load average %.2f\n",
              private_machine ? "private" : "shared", LoadAverage());
  HKEY root = nullptr;  // reaches (and starts) the machine before timing
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench", 0, nullptr, REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, nullptr, &root, nullptr);
  const auto begin = Clock::now();
  if (!CreateKeys()) {
    std::fprintf(stderr, "creating the keys failed\n");
    return 1;
  }
  std::printf("  creating %d keys of 3 values: %.2f s\n", kKeys,
              std::chrono::duration<double>(Clock::now() - begin).count());

  // Handles are opened before the timed loop, so each sample times the write alone.
  std::vector<HKEY> keys(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath(i).c_str(), 0, KEY_ALL_ACCESS, &keys[i]);
  }
  // The fixed seed makes every run write to the same sequence of keys.
  std::mt19937 random(7);
  std::vector<double> times;
  for (int i = 0; i < kSets; ++i) {
    const DWORD value = static_cast<DWORD>(i);
    HKEY key = keys[std::uniform_int_distribution<int>(0, kKeys - 1)(random)];
    // The clock starts after the key is drawn, so the random pick is not in the sample.
    const auto start = Clock::now();
    if (RegSetValueExA(key, "Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value) != ERROR_SUCCESS) {
      std::fprintf(stderr, "RegSetValueExA failed\n");
      return 1;
    }
    times.push_back(Microseconds(Clock::now() - start));
  }
  // With 5000 samples the median is index 2500 and the p99 index 5000 * 99 / 100 = 4950.
  std::sort(times.begin(), times.end());
  std::printf("  RegSetValueExA with %d keys: median %.1f us, p99 %.1f us, max %.1f us\n", kKeys,
              times[times.size() / 2], times[times.size() * 99 / 100], times.back());
  const auto flush = Clock::now();
  // Flushes SOFTWARE\Bench, the parent of all 2048 keys written above.
  RegFlushKey(root);
  std::printf("  RegFlushKey: %.2f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - flush).count());
  std::printf("  load average at the end %.2f\n", LoadAverage());
  for (HKEY key : keys) {
    RegCloseKey(key);
  }
  RegCloseKey(root);
  std::error_code ignored;
  // Removes the machine directory without throwing if that fails.
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
