// The shared service channel: opening on first need, reopening, and requests.
#include "service_channel.h"

#include "port_channel.h"

#include <mutex>

CServiceChannel::~CServiceChannel() {
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
}

bool CServiceChannel::Ensure() {
  {
    std::shared_lock guard(lock);
    if (handle != INVALID_HANDLE_VALUE) {
      return true;
    }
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
  return handle != INVALID_HANDLE_VALUE;
}

bool CServiceChannel::Timed(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            DWORD* returned) {
  std::shared_lock guard(lock);
  if (handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return port_channel::DeviceIoControlTimed(handle, code, in, inSize, out, outSize, returned,
                                            kRequestTimeoutMs);
}

bool CServiceChannel::Plain(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            DWORD* returned) {
  std::shared_lock guard(lock);
  if (handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return port_channel::DeviceIoControlPlain(handle, code, in, inSize, out, outSize, returned);
}
