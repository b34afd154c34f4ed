// Machine set-up and application handles of the end-to-end benchmarks.
#include "e2e_bench_machine.h"

#include <common/lvbridge_exports.h>
#include <common/serial_ioctl.h>

#include "win32/device_io.h"
#include "win32/win32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace e2e_bench {
namespace {

bool InstallDevices(int count) {
  if (QInstallDriver(count, QGetInsDriverCount() + 1) != 1) {
    return false;
  }
  for (int tries = 0; tries < 2500 && QGetInsDriverCount() < count; ++tries) {
    Sleep(2);
  }
  return QGetInsDriverCount() == count;
}

bool InstallPorts(std::vector<DWORD> ports) {
  std::vector<DWORD> list(ports.size() + 16);
  INT length = static_cast<INT>(list.size());
  if (QInstallVCom(ports.data(), static_cast<INT>(ports.size()), list.data(), &length) != 1) {
    return false;
  }
  list.resize(static_cast<size_t>(length));
  std::sort(ports.begin(), ports.end());
  return list == ports;
}

}  // namespace

VComMapItem Mapping(USHORT port, BYTE type, BYTE index, BYTE channel) {
  VComMapItem item;
  item.PortNo = port;
  item.DevType = type;
  item.DevIndex = index;
  item.CANIndex = channel;
  return item;
}

Machine::Machine() {
  dir = (std::filesystem::temp_directory_path() / "lorvik-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
}

Machine::~Machine() {
  if (started) {
    QStopVCom();
    QResetVComMap();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

bool Machine::Start(const std::vector<DWORD>& ports, const std::vector<VComMapItem>& items,
                    const ServiceParams& params) {
  if (!InstallDevices(static_cast<int>(ports.size()))) {
    std::fprintf(stderr, "port devices did not appear\n");
    return false;
  }
  if (!InstallPorts(ports)) {
    std::fprintf(stderr, "COM names were not given\n");
    return false;
  }
  if (QAddVComMap(items.data(), static_cast<INT>(items.size())) != 1) {
    std::fprintf(stderr, "mapping failed\n");
    return false;
  }
  const DWORD first = (params.canSendCount << 16) | kTiming1Mbit;
  if (QStartVCom(first, params.canSendInterval, params.vcomSendCount) != 1) {
    std::fprintf(stderr, "service did not start\n");
    return false;
  }
  started = true;
  return true;
}

Application::Application(int com) {
  const std::string name = "\\\\.\\COM" + std::to_string(com);
  handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

Application::~Application() {
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
}

bool Application::Open() const { return handle != INVALID_HANDLE_VALUE; }

bool Application::SetBaudRate(ULONG baud) {
  SERIAL_BAUD_RATE rate{baud};
  DWORD returned = 0;
  return DeviceIoControl(handle, IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof rate, nullptr, 0,
                         &returned, nullptr) != FALSE;
}

bool Application::SetQueueSize(ULONG inSize, ULONG outSize) {
  SERIAL_QUEUE_SIZE sizes{inSize, outSize};
  DWORD returned = 0;
  return DeviceIoControl(handle, IOCTL_SERIAL_SET_QUEUE_SIZE, &sizes, sizeof sizes, nullptr, 0,
                         &returned, nullptr) != FALSE;
}

bool Application::SetReadTimeout(ULONG ms) {
  SERIAL_TIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = ms;
  DWORD returned = 0;
  return DeviceIoControl(handle, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr,
                         0, &returned, nullptr) != FALSE;
}

DWORD Application::Write(const BYTE* bytes, DWORD length) {
  DWORD written = 0;
  return WriteFile(handle, bytes, length, &written, nullptr) ? written : 0;
}

DWORD Application::Read(BYTE* bytes, DWORD most) {
  DWORD read = 0;
  return ReadFile(handle, bytes, most, &read, nullptr) ? read : 0;
}

Percentiles Summarise(std::vector<double> micros) {
  Percentiles result;
  if (micros.empty()) {
    return result;
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double fraction) {
    const auto index = static_cast<size_t>(fraction * static_cast<double>(micros.size() - 1));
    return micros[index];
  };
  result.median = at(0.5);
  result.p99 = at(0.99);
  result.max = micros.back();
  return result;
}

}  // namespace e2e_bench
