// Machine set-up and application handles of the end-to-end benchmarks.
#include "e2e_bench_machine.h"

#include "e2e_bench_tap.h"

#include <common/lvbridge_exports.h>
#include <common/serial_ioctl.h>

#include "win32/device_io.h"
#include "win32/win32.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace e2e_bench {
namespace {

// The wait polls up to 2500 times, 2 ms apart (about 5 s), for the device count to reach `count`;
// success only when it equals `count` exactly.
bool InstallDevices(int count) {
  if (QInstallDriver(count, QGetInsDriverCount() + 1) != 1) {
    return false;
  }
  for (int tries = 0; tries < 2500 && QGetInsDriverCount() < count; ++tries) {
    Sleep(2);
  }
  return QGetInsDriverCount() == count;
}

// Taken by value so that the sort below leaves the caller's list alone. The library fills `list`
// (16 slots spare) and sets length to the count it wrote; the given names must be exactly the
// asked ports in sorted order.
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
  // mkdtemp replaces the XXXXXX in place, which the string's writable data() allows; a folder that
  // cannot be made ends the process with 2.
  dir = (std::filesystem::temp_directory_path() / "lorvik-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  // Set in the environment, so the library in this process and any child started later, such as
  // the bridge, use this folder.
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
}

// The service is stopped here only when Start succeeded in this process. Closing the bridge's
// stdin ends its wait loop, so waitpid returns once the bridge has stopped its own service; the
// folder is removed last and errors are ignored.
Machine::~Machine() {
  if (started) {
    QStopVCom();
    QResetVComMap();
  }
  if (bridge > 0) {
    ::close(toBridge);
    int status = 0;
    ::waitpid(bridge, &status, 0);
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
  // The CAN send count goes in the high 16 bits and the bit timing in the low 16: with the
  // defaults, (16 << 16) | 0x0014 = 0x100014.
  const DWORD first = (params.canSendCount << 16) | kTiming1Mbit;
  if (QStartVCom(first, params.canSendInterval, params.vcomSendCount) != 1) {
    std::fprintf(stderr, "service did not start\n");
    return false;
  }
  started = true;
  return true;
}

bool Machine::StartApart(const std::vector<DWORD>& ports, const std::vector<VComMapItem>& items,
                         const ServiceParams& params) {
  // Arguments are the program, "bridge", the VComSendCount, then one port:type:index:channel word
  // per mapping; if the lists differ in length, the extra entries of the longer one are dropped.
  std::vector<std::string> args{"/proc/self/exe", "bridge", std::to_string(params.vcomSendCount)};
  for (size_t i = 0; i < items.size() && i < ports.size(); ++i) {
    args.push_back(std::to_string(ports[i]) + ":" + std::to_string(items[i].DevType) + ":" +
                   std::to_string(items[i].DevIndex) + ":" + std::to_string(items[i].CANIndex));
  }
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // `in` carries the parent's writes to the bridge's stdin; `out` carries the bridge's stdout
  // back.
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) {
    return false;
  }
  // Flushed so that output written so far appears once and before the bridge's.
  std::fflush(stdout);
  // If the fork fails, bridge stays negative: the read below sees end of file because the write
  // end is closed, and the check after it fails.
  bridge = ::fork();
  if (bridge == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Held open until the destructor closes it; that close is the bridge's signal to stop.
  toBridge = in[1];
  // The bridge's own diagnostic lines come first.
  std::string said;
  char chunk[512];
  ssize_t got;
  // Reads until "ready\n" arrives, 64 KiB have come without it, or the pipe ends (for example
  // after the bridge prints "failed" and exits).
  while (said.find("ready\n") == std::string::npos && said.size() < 65536 &&
         (got = ::read(out[0], chunk, sizeof chunk)) > 0) {
    said.append(chunk, static_cast<size_t>(got));
  }
  ::close(out[0]);
  if (bridge < 0 || said.find("ready\n") == std::string::npos) {
    std::fprintf(stderr, "the bridge process did not start its service\n");
    return false;
  }
  return true;
}

// argc counts the arguments after "bridge": the send count plus at least one mapping.
int RunBridgeProcess(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  ServiceParams params;
  // A send count that is not a number becomes 0.
  params.vcomSendCount = static_cast<DWORD>(std::strtoul(argv[0], nullptr, 10));
  std::vector<DWORD> ports;
  std::vector<VComMapItem> items;
  for (int i = 1; i < argc; ++i) {
    unsigned port = 0, type = 0, index = 0, channel = 0;
    // Any malformed mapping word ends the process with 2 before anything is set up.
    if (std::sscanf(argv[i], "%u:%u:%u:%u", &port, &type, &index, &channel) != 4) {
      return 2;
    }
    ports.push_back(port);
    items.push_back(Mapping(static_cast<USHORT>(port), static_cast<BYTE>(type),
                            static_cast<BYTE>(index), static_cast<BYTE>(channel)));
  }
  // The same steps as Machine::Start, but a failure is reported on stdout, which the parent is
  // reading.
  if (!InstallDevices(static_cast<int>(ports.size())) || !InstallPorts(ports) ||
      QAddVComMap(items.data(), static_cast<INT>(items.size())) != 1 ||
      QStartVCom((params.canSendCount << 16) | kTiming1Mbit, params.canSendInterval,
                 params.vcomSendCount) != 1) {
    std::puts("failed");
    return 1;
  }
  // The drain lives until this function returns, so it runs after the service stops; its summary
  // goes to stderr, which stays open.
  const auto tap = TapDrain::StartIfAsked();
  std::puts("ready");
  std::fflush(stdout);
  // Nobody reads its diagnostics any more.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    return 1;
  }
  // Blocks until stdin reaches end of file, which happens when the parent closes toBridge or
  // exits.
  while (std::getchar() != EOF) {
  }
  QStopVCom();
  QResetVComMap();
  return 0;
}

Application::Application(int com) {
  const std::string name = "\\\\.\\COM" + std::to_string(com);
  // A share mode of 0 opens the port exclusively, and no overlapped flag means every read and
  // write blocks.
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

// If the query fails, the zeroed stats give 0.
ULONG Application::ReceiveOverrunBytes() {
  SERIALPERF_STATS stats{};
  DWORD returned = 0;
  DeviceIoControl(handle, IOCTL_SERIAL_GET_STATS, nullptr, 0, &stats, sizeof stats, &returned,
                  nullptr);
  return stats.BufferOverrunErrorCount;
}

bool Application::SetReadTimeout(ULONG ms) {
  // Every other time-out field stays 0, so only this constant limits a read.
  SERIAL_TIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = ms;
  DWORD returned = 0;
  return DeviceIoControl(handle, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr,
                         0, &returned, nullptr) != FALSE;
}

DWORD Application::Write(const BYTE* bytes, DWORD length) {
  DWORD written = 0;
  // A failed write gives 0, just like a write of nothing.
  return WriteFile(handle, bytes, length, &written, nullptr) ? written : 0;
}

DWORD Application::Read(BYTE* bytes, DWORD most) {
  DWORD read = 0;
  return ReadFile(handle, bytes, most, &read, nullptr) ? read : 0;
}

// Taken by value so it can be sorted without touching the caller's samples. A figure is the sample
// at index floor(fraction × (n − 1)): for 400 samples the median is index 199 and p99 is index
// 395.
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
