// The shared service channel: opening on first need, reopening, and requests.
#include "service_channel.h"

#include <common/port_channel.h>

#include <common/qelvcan_ioctl.h>

#include <mutex>

namespace {
// How often a waiting port thread looks whether the service still runs.
constexpr DWORD kWorkWaitSliceMs = 100;
}  // namespace

CServiceChannel::~CServiceChannel() {
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
}

bool CServiceChannel::Ensure() {
  {
    std::shared_lock guard(lock);
    if (handle != INVALID_HANDLE_VALUE && !lost.load()) {
      return true;
    }
  }
  if (lost.load()) {
    return Reopen();
  }
  std::unique_lock guard(lock);
  if (handle == INVALID_HANDLE_VALUE) {
    handle = port_channel::OpenChannel(legacy);
  }
  return handle != INVALID_HANDLE_VALUE;
}

bool CServiceChannel::Reopen() {
  std::unique_lock guard(lock);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
  handle = port_channel::OpenChannel(legacy);
  lost.store(false);
  return handle != INVALID_HANDLE_VALUE;
}

bool CServiceChannel::Checked(bool ok) {
  if (!ok && GetLastError() == ERROR_DEVICE_REMOVED) {
    lost.store(true);
  }
  return ok;
}

bool CServiceChannel::Timed(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            DWORD* returned) {
  std::shared_lock guard(lock);
  if (handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return Checked(port_channel::DeviceIoControlTimed(handle, code, in, inSize, out, outSize,
                                                    returned, kRequestTimeoutMs));
}

bool CServiceChannel::Plain(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            DWORD* returned) {
  std::shared_lock guard(lock);
  if (handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return Checked(
      port_channel::DeviceIoControlPlain(handle, code, in, inSize, out, outSize, returned));
}

bool CServiceChannel::WaitForWork(const std::atomic<bool>& running, const std::vector<ULONG>& rooms,
                                  BYTE* out, DWORD outSize, DWORD& returned) {
  returned = 0;
  if (legacy) {
    return false;
  }
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    return false;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  bool held = false;
  {
    std::shared_lock guard(lock);
    if (handle != INVALID_HANDLE_VALUE) {
      // The driver reads the table before it writes the output.
      const bool done = DeviceIoControl(
          handle, IOCTL_QELVCAN_WAIT_WORK, const_cast<ULONG*>(rooms.data()),
          static_cast<DWORD>(rooms.size() * sizeof(ULONG)), out, outSize, &returned, &overlapped);
      held = !done && GetLastError() == ERROR_IO_PENDING;
      if (!done) {
        returned = 0;
      }
    }
  }
  // The event is set once the driver completed the request or a close of
  // the handle let go of it; after that nothing writes the OVERLAPPED.
  while (held && WaitForSingleObject(event, kWorkWaitSliceMs) != WAIT_OBJECT_0) {
    if (!running.load()) {
      DWORD ignored = 0;
      Timed(IOCTL_QELVCAN_POLL, nullptr, 0, nullptr, 0, &ignored);  // a poll ends the wait
    }
  }
  // Answered at once, the request still comes back later from a machine:
  // its status tells that the driver did not hold it.
  const bool atOnce = held && overlapped.Internal == QELVCAN_STATUS_WORK_WAITING;
  if (held && (overlapped.Internal == 0 || atOnce)) {
    returned = static_cast<DWORD>(overlapped.InternalHigh);
  }
  CloseHandle(event);
  return held && !atOnce;
}
