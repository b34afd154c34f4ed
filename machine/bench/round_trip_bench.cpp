// Cost of one synchronous DeviceIoControl round trip to a driver of the
// machine, on the shared machine (through the machine server) against a
// private machine in the process. The request goes to the bus enumerator,
// which refuses a short plug-in record at once: a full dispatch to the
// driver and back with no work of its own.
//
//   machine_round_trip_bench [ROUND_TRIPS]
// prints median, 99th percentile and maximum in microseconds for each.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <common/command_line.h>

#include "busenum/busenum.h"
#include "win32/device_io.h"
#include "win32/setupapi.h"
#include "win32/win32.h"

namespace {

std::string BusEnumeratorPath() {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_BUSENUM_INTERFACE_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  char storage[512];
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage);
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  const bool found =
      SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_BUSENUM_INTERFACE_CLASS, 0, &data) &&
      SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof storage, nullptr, nullptr);
  SetupDiDestroyDeviceInfoList(set);
  return found ? detail->DevicePath : "";
}

// Measures in this process, on the machine LORVIK_MACHINE chose.
int Measure(int round_trips, const char* label) {
  const std::string path = BusEnumeratorPath();
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "%s: the bus enumerator cannot be opened\n", label);
    return 1;
  }
  BYTE record[16] = {};
  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(round_trips));
  for (int i = 0; i < round_trips + 1000; ++i) {
    DWORD returned = 0;
    const auto start = std::chrono::steady_clock::now();
    DeviceIoControl(device, IOCTL_BUSENUM_PLUGIN_HARDWARE, record, sizeof record, nullptr, 0,
                    &returned, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    if (i >= 1000) {  // the first thousand warm up
      micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
  }
  CloseHandle(device);
  std::sort(micros.begin(), micros.end());
  std::printf("%-8s round trip: median %.1f us, p99 %.1f us, max %.1f us (%d requests)\n", label,
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(),
              round_trips);
  return 0;
}

// Runs this program again for one machine kind and waits for it.
int RunChild(const char* self, const char* mode, const std::string& round_trips) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("LORVIK_MACHINE", mode, 1);
    execl(self, self, "--measure", mode, round_trips.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The measuring child: --measure private|shared COUNT.
  if (argc == 4 && std::string(argv[1]) == "--measure") {
    const auto count = lorvik::ParseNumber(std::string_view(argv[3]), 1, 100000000);
    return count ? Measure(*count, argv[2]) : 2;
  }
  constexpr char kUsage[] =
      "usage: machine_round_trip_bench [ROUND_TRIPS]\n"
      "One synchronous DeviceIoControl round trip through a private machine and\n"
      "through the machine server, ROUND_TRIPS times (default 100000).\n";
  std::vector<std::string> arguments;
  if (const auto status = lorvik::ReadCommandLine(argc, argv, "machine_round_trip_bench", kUsage,
                                                  {}, &arguments)) {
    return *status;
  }
  const std::string round_trips = arguments.empty() ? "100000" : arguments.front();
  if (arguments.size() > 1 || !lorvik::ParseNumber(std::string_view(round_trips), 1, 100000000)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A machine state folder of its own, removed at the end.
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 2;
  }
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  int result = RunChild(argv[0], "private", round_trips);
  result |= RunChild(argv[0], "shared", round_trips);
  // The server ends shortly after its last client; wait before removing its folder.
  for (int i = 0; i < 500 && std::filesystem::exists(std::filesystem::path(dir) / "machine.sock");
       ++i) {
    usleep(10000);
  }
  std::filesystem::remove_all(dir);
  return result;
}
