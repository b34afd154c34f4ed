// A machine for the end-to-end benchmarks: a fresh machine state folder, port
// devices with COM names, mappings and a running service, set up through
// lvbridge's exports as the manager does; and an application's handle on a
// COM port with the serial settings the benchmarks need.
#pragma once

#include <common/vcom_map_item.h>
#include <win32/handles.h>
#include <win32/types.h>

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace e2e_bench {

using SteadyClock = std::chrono::steady_clock;

inline constexpr BYTE kVirtualBus = 1;
inline constexpr BYTE kEchoCan = 2;
// Bit timing pair for 1 Mbit/s (SJA1000 registers at 8 MHz).
inline constexpr DWORD kTiming1Mbit = 0x0014;

struct ServiceParams {
  DWORD canSendCount = 16;
  DWORD canSendInterval = 1;
  DWORD vcomSendCount = 2;
};

VComMapItem Mapping(USHORT port, BYTE type, BYTE index, BYTE channel);

// Owns the machine state folder (created on construction, removed on
// destruction) and stops the service when it ends. One per process.
class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Installs one port device per COM number, names them, maps them and
  // starts the service; false (with a line on stderr) on any failure.
  bool Start(const std::vector<DWORD>& ports, const std::vector<VComMapItem>& items,
             const ServiceParams& params);
  // The same from a process of its own, as the manager runs the bridge:
  // this program again with "bridge" (see RunBridgeProcess), on the same
  // shared machine. It stops the service and ends with this object.
  bool StartApart(const std::vector<DWORD>& ports, const std::vector<VComMapItem>& items,
                  const ServiceParams& params);
  // The bridge's process (StartApart), -1 when the bridge runs here.
  pid_t BridgePid() const { return bridge; }
  // The machine state folder.
  const std::string& Dir() const { return dir; }

 private:
  std::string dir;
  bool started = false;
  pid_t bridge = -1;
  int toBridge = -1;  // the bridge process's stdin; it ends when this closes
};

// The bridge process of Machine::StartApart: args are the VComSendCount,
// then "port:type:index:channel" per mapping. Prints "ready" once the
// service runs, and stops it when its stdin closes.
int RunBridgeProcess(int argc, char** argv);


// An application's synchronous handle on \\.\COMn.
class Application {
 public:
  explicit Application(int com);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  bool Open() const;
  HANDLE Handle() const { return handle; }
  bool SetBaudRate(ULONG baud);
  bool SetQueueSize(ULONG inSize, ULONG outSize);
  // Read time-out in ms for a read on an empty port; 0xFFFFFFFF waits forever.
  bool SetReadTimeout(ULONG ms);
  DWORD Write(const BYTE* bytes, DWORD length);
  // Bytes read, 0 when the read failed or timed out.
  DWORD Read(BYTE* bytes, DWORD most);
  // Received bytes the port's full receive ring lost (its statistics).
  ULONG ReceiveOverrunBytes();

 private:
  HANDLE handle;
};

// Figures of a sample list, in microseconds.
struct Percentiles {
  double min = 0;     // the path's floor: little disturbed by a busy machine
  double median = 0;
  double p99 = 0;
  double max = 0;
};
Percentiles Summarise(std::vector<double> micros);

}  // namespace e2e_bench
