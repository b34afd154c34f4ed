// Test helpers that reach the hosted qelvcan driver as applications do:
// SetupAPI to find the COM port interfaces, CreateFileA to open, overlapped
// DeviceIoControl, ReadFile and WriteFile to send requests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "win32/win32.h"

namespace qelvcan::testing {

using Bytes = std::vector<UCHAR>;

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
inline constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0,
                                           {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// One overlapped request with its own event and buffer.
class Pending {
 public:
  Pending(HANDLE file, size_t bufferSize) : buffer(bufferSize), file_(file) {
    overlapped_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~Pending() {
    if (!Done()) CancelIo(file_);
    CloseHandle(overlapped_.hEvent);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  OVERLAPPED* Overlapped() { return &overlapped_; }
  bool Done() const { return HasOverlappedIoCompleted(&overlapped_); }
  // Waits for the request; true when it succeeded. `bytes` and `error`
  // tell the rest.
  bool Finish() {
    ok = GetOverlappedResult(file_, &overlapped_, &bytes, TRUE) != FALSE;
    error = ok ? 0 : GetLastError();
    return ok;
  }
  ULONG OutputUlong(size_t offset = 0) const {
    ULONG value = 0;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
  }
  std::string Text() const { return std::string(buffer.begin(), buffer.begin() + bytes); }
  Bytes Output() const { return Bytes(buffer.begin(), buffer.begin() + bytes); }

  Bytes buffer;
  bool ok = false;
  DWORD bytes = 0;
  DWORD error = 0;

 private:
  HANDLE file_;
  OVERLAPPED overlapped_{};
};
using PendingPtr = std::unique_ptr<Pending>;

class Win32File {
 public:
  ~Win32File() { Close(); }

  // True when the open succeeded; otherwise `error` holds the last error.
  bool Open(const std::string& path) {
    Close();
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    error = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return handle_ != INVALID_HANDLE_VALUE;
  }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
  }
  PendingPtr Control(ULONG code, Bytes input = {}, ULONG outputLength = 0) {
    auto request = std::make_unique<Pending>(handle_, outputLength);
    DeviceIoControl(handle_, code, input.data(), static_cast<DWORD>(input.size()),
                    request->buffer.data(), outputLength, nullptr, request->Overlapped());
    return request;
  }
  PendingPtr Read(ULONG length) {
    auto request = std::make_unique<Pending>(handle_, length);
    ReadFile(handle_, request->buffer.data(), length, nullptr, request->Overlapped());
    return request;
  }
  PendingPtr Write(const std::string& data) {
    auto request = std::make_unique<Pending>(handle_, data.size());
    std::copy(data.begin(), data.end(), request->buffer.begin());
    WriteFile(handle_, request->buffer.data(), static_cast<DWORD>(data.size()), nullptr,
              request->Overlapped());
    return request;
  }
  // A request expected to complete at once, finished.
  PendingPtr Now(PendingPtr request) {
    EXPECT_TRUE(request->Done()) << "request left pending";
    request->Finish();
    return request;
  }

  DWORD error = 0;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Paths of the enabled interfaces of a class, as SetupAPI lists them.
inline std::vector<std::string> InterfacePaths(const GUID& interfaceClass) {
  std::vector<std::string> paths;
  HDEVINFO set = SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_DEVINFO_HANDLE_VALUE) {
    return paths;
  }
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &data);
       ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    std::vector<char> storage(size);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) {
      paths.emplace_back(detail->DevicePath);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

}  // namespace qelvcan::testing
