// Finding, opening and using the qelvcan service channel.
#include <common/port_channel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/qelvcan_ioctl.h"

namespace port_channel {
namespace {

// GUID_DEVINTERFACE_COMPORT {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID kComPortInterface{0x86E0D1E0, 0x8089, 0x11D0,
                                 {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Suffix that makes an open of a port device a channel open.
constexpr char kChannelSuffix[] = "\\256";

enum class Step { kNext, kDone };

// The search's trace lines (each interface's index and path, and which
// belong to other drivers) are for a verbose run only (LORVIK_VERBOSE set,
// as the commands' --verbose sets it): a service's journal does not need them.
bool Verbose() {
  const char* verbose = std::getenv("LORVIK_VERBOSE");
  return verbose != nullptr && *verbose != '\0' && std::string(verbose) != "0";
}

template <typename... Args>
void Trace(const char* format, Args... args) {
  if (Verbose()) {
    std::printf(format, args...);
  }
}

// Looks at interface `index`: opens its channel when its device is one of
// ours. kDone ends the search with `result` (valid or not).
Step TryInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& iface, DWORD index, HANDLE& result) {
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
  // At least the record's header, whatever the size query said: its cbSize
  // is written before the call that fills it.
  size = std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(size));
  if (detail == nullptr) {
    std::printf("Error %d trying to get memory for interface detail\n", static_cast<int>(GetLastError()));
    return Step::kDone;
  }
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, nullptr)) {
    std::printf("Error %d getting interface detail\n", static_cast<int>(GetLastError()));
    std::free(detail);
    return Step::kDone;
  }
  Trace("%d. %s", static_cast<int>(index), detail->DevicePath);
  const std::string control = std::string(detail->DevicePath) + kChannelSuffix;
  std::free(detail);
  if (!ProbeSignature(control.c_str())) {
    Trace("%s", "  Real serial\n");
    return Step::kNext;
  }
  // The driver's port ends the trace line that a foreign port's note ends.
  Trace("%s", "\n");
  result = CreateFileA(control.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
  return Step::kDone;
}

HANDLE OpenNtChannel() {
  HDEVINFO set = SetupDiGetClassDevsA(&kComPortInterface, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    std::printf("Error %d trying to open enumeration handle for \n", static_cast<int>(GetLastError()));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE result = INVALID_HANDLE_VALUE;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kComPortInterface, index, &iface);
       ++index) {
    if (TryInterface(set, iface, index, result) == Step::kDone) {
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

}  // namespace

HANDLE OpenChannel(bool legacy) {
  if (legacy) {
    return CreateFileA(kLegacyDevice, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return OpenNtChannel();
}

bool ProbeSignature(const char* path) {
  HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    std::printf("Error %d trying to open %s\n", static_cast<int>(GetLastError()), path);
    return false;
  }
  ULONG signature = 0;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(device, IOCTL_QELVCAN_GET_SIGNATURE, nullptr, 0, &signature,
                                  sizeof signature, &returned, nullptr);
  CloseHandle(device);
  return ok && returned == sizeof signature && signature == QELVCAN_SIGNATURE;
}

namespace {

// Cancels a request whose wait ended without its completion and waits until
// it has ended, so that its buffers, OVERLAPPED and event may go. Whether
// the driver completed it with success after all.
bool EndUnfinished(HANDLE handle, OVERLAPPED& overlapped, DWORD* returned) {
  CancelIo(handle);
  DWORD transferred = 0;
  const bool completed = GetOverlappedResult(handle, &overlapped, &transferred, TRUE) != FALSE;
  if (returned != nullptr) {
    *returned = completed ? transferred : 0;
  }
  return completed;
}

}  // namespace

bool DeviceIoControlTimed(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                          DWORD outSize, DWORD* returned, DWORD timeoutMs) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    return false;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD error = ERROR_SUCCESS;
  if (!DeviceIoControl(handle, code, in, inSize, out, outSize, returned, &overlapped)) {
    error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      const DWORD wait = WaitForSingleObject(event, timeoutMs);
      if (wait == WAIT_OBJECT_0) {
        error = GetOverlappedResult(handle, &overlapped, returned, TRUE) ? ERROR_SUCCESS : GetLastError();
      } else {
        const DWORD waitError = wait == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
        error = EndUnfinished(handle, overlapped, returned) ? ERROR_SUCCESS : waitError;
      }
    }
  }
  CloseHandle(event);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool DeviceIoControlPlain(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                          DWORD outSize, DWORD* returned) {
  if (DeviceIoControl(handle, code, in, inSize, out, outSize, returned, nullptr)) {
    return true;
  }
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace port_channel
