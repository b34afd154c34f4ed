// The shared service channel: opening on first need, reopening, and requests.
#include "service_channel.h"

#include "port_channel.h"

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

bool CServiceChannel::WaitForWork(const std::atomic<bool>& running) {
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
    DWORD returned = 0;
    held = handle != INVALID_HANDLE_VALUE &&
           !DeviceIoControl(handle, IOCTL_QELVCAN_WAIT_WORK, nullptr, 0, nullptr, 0, &returned,
                            &overlapped) &&
           GetLastError() == ERROR_IO_PENDING;
  }
  // The event is set once the driver completed the request or a close of
  // the handle let go of it; after that nothing writes the OVERLAPPED.
  while (held && WaitForSingleObject(event, kWorkWaitSliceMs) != WAIT_OBJECT_0) {
    if (!running.load()) {
      DWORD returned = 0;
      Timed(IOCTL_QELVCAN_POLL, nullptr, 0, nullptr, 0, &returned);  // a poll ends the wait
    }
  }
  CloseHandle(event);
  return held;
}
