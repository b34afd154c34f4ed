// Cost of one device request from user mode to a driver hosted in the
// substrate and back: synchronous (completed at once), overlapped (completed
// at once), and overlapped kept pending then completed by the driver. The
// bridge's port thread makes two such requests about every millisecond.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "substrate/substrate_testing.h"
#include "test_driver.h"
#include "win32/device_io.h"
#include "win32/setupapi.h"
#include "win32/sync.h"

namespace {

std::string DevicePath() {
  static const std::string path = [] {
    test_driver::Install();
    substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 1);
    HDEVINFO set = SetupDiGetClassDevsA(&test_driver::kInterfaceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    SetupDiEnumDeviceInterfaces(set, nullptr, &test_driver::kInterfaceClass, 0, &data);
    char storage[512];
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof storage, nullptr, nullptr);
    SetupDiDestroyDeviceInfoList(set);
    return std::string(detail->DevicePath);
  }();
  return path;
}

HANDLE Open(bool overlapped) {
  return CreateFileA(DevicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

void BM_SynchronousEcho(benchmark::State& state) {
  HANDLE device = Open(false);
  char buffer[64] = {};
  DWORD returned;
  for (auto _ : state) {
    DeviceIoControl(device, test_driver::IOCTL_TEST_ECHO, buffer, sizeof buffer, buffer,
                    sizeof buffer, &returned, nullptr);
  }
  CloseHandle(device);
}
BENCHMARK(BM_SynchronousEcho);

void BM_OverlappedEcho(benchmark::State& state) {
  HANDLE device = Open(true);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buffer[64] = {};
  DWORD returned;
  for (auto _ : state) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    DeviceIoControl(device, test_driver::IOCTL_TEST_ECHO, buffer, sizeof buffer, buffer,
                    sizeof buffer, &returned, &ov);
  }
  CloseHandle(event);
  CloseHandle(device);
}
BENCHMARK(BM_OverlappedEcho);

void BM_OverlappedPendingThenCompleted(benchmark::State& state) {
  HANDLE device = Open(true);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buffer[64] = {};
  DWORD returned;
  for (auto _ : state) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD, nullptr, 0, buffer, sizeof buffer,
                    &returned, &ov);
    test_driver::CompleteHeld(STATUS_SUCCESS, 'x', sizeof buffer, sizeof buffer);
    WaitForSingleObject(event, INFINITE);
    GetOverlappedResult(device, &ov, &returned, TRUE);
  }
  CloseHandle(event);
  CloseHandle(device);
}
BENCHMARK(BM_OverlappedPendingThenCompleted);

}  // namespace

int main(int argc, char** argv) {
  // A machine of its own inside the process (the test driver is registered
  // in it), with a private machine state folder removed at the end.
  setenv("LORVIK_MACHINE", "private", 1);
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 2;
  }
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
