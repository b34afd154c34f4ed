// Port installation on the NT family: free COM numbers, port devices asked
// from the bridge under the progress dialog, device instance keys written
// before the devices appear, and COM names given out.
#pragma once

#include <win32/types.h>

#include <functional>
#include <vector>

#include <share/gen_global.h>
#include <share/progress.h>

namespace name_install {

// The most COM numbers the driver lists, and the highest the manager offers.
inline constexpr DWORD kComListCapacity = 2048;
inline constexpr DWORD kHighestOfferedCom = 2047;
// String 61451 "正在安装驱动，请稍候...": the progress dialog's caption.
inline constexpr UINT kIdsInstallingDriver = 61451;

// What the installation needs of the program: its global services (the
// progress dialog, texts, message boxes) and the worker's waits, which a
// test or a benchmark may replace (default: Sleep).
struct CInstallEnv {
  name_share::CGenGlobal& global;
  std::function<void(DWORD ms)> wait;
  explicit CInstallEnv(name_share::CGenGlobal& g);
  CInstallEnv(name_share::CGenGlobal& g, std::function<void(DWORD)> w)
      : global(g), wait(std::move(w)) {}
};

// The COM numbers 1..2047 that no value of HARDWARE\DEVICEMAP\SERIALCOMM
// names (the text after "COM" of each value's data), ascending.
std::vector<DWORD> ScanFreeComNumbers();

// Makes `wanted` ports exist: asks for port devices under the progress
// dialog when there are fewer, then gives the first free COM numbers to
// devices without one. Returns the COM numbers assigned afterwards.
std::vector<DWORD> InstallPortsByCount(CInstallEnv& env, DWORD wanted);

// Makes the `requested` COM numbers exist: asks for the port devices still
// missing under the progress dialog (none asked, no dialog, when every
// number is assigned), then gives the numbers out. Returns the COM numbers
// assigned afterwards (at most 2048).
std::vector<DWORD> InstallPortsByNumber(CInstallEnv& env, const std::vector<DWORD>& requested);

// The progress dialog's worker (install parameters: the context's cancel
// flag and param = target device count). Polls the device count every
// 500 ms, posting count * 100 / target, until the target is reached or the
// dialog cancels; on the NT family, once the first device exists, writes
// the missing instance keys and asks the bridge for the rest at once.
// Returns the last count seen.
DWORD DriverInstallWorker(CInstallEnv& env, name_share::IProgressWindow& window,
                          name_share::WorkerContext& params);

// Writes the device instance keys of the port devices `target` counts up
// to, continuing the names, numbers and friendly names of the existing
// instances, with the Enum key opened to everyone meanwhile. 1 when keys
// were written.
BOOL PreRegisterPortInstances(CInstallEnv& env, DWORD target);

}  // namespace name_install
