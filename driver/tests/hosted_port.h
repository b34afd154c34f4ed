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

// The caller's memory of one overlapped request: its buffer, OVERLAPPED
// and event. A request stays registered until it ends, so this memory is
// shared by the request's Pending and the file it was issued on, which
// keeps it until its handle is closed.
struct RequestMemory {
  explicit RequestMemory(size_t bufferSize) : buffer(bufferSize) {
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~RequestMemory() { CloseHandle(overlapped.hEvent); }
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  Bytes buffer;
  OVERLAPPED overlapped{};
};

// One overlapped request with its own event and buffer.
class Pending {
 public:
  Pending(HANDLE file, std::shared_ptr<RequestMemory> memory)
      : buffer(memory->buffer), file_(file), memory_(std::move(memory)) {}

  OVERLAPPED* Overlapped() { return &memory_->overlapped; }
  bool Done() const { return HasOverlappedIoCompleted(&memory_->overlapped); }
  // Waits for the request; true when it succeeded. `bytes` and `error`
  // tell the rest.
  bool Finish() {
    ok = GetOverlappedResult(file_, &memory_->overlapped, &bytes, TRUE) != FALSE;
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

  Bytes& buffer;
  bool ok = false;
  DWORD bytes = 0;
  DWORD error = 0;

 private:
  HANDLE file_;
  std::shared_ptr<RequestMemory> memory_;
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
  HANDLE Handle() const { return handle_; }
  // Closing detaches the requests still running, so their memory can go.
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
    issued_.clear();
  }
  PendingPtr Control(ULONG code, Bytes input = {}, ULONG outputLength = 0) {
    auto request = Issue(outputLength);
    DeviceIoControl(handle_, code, input.data(), static_cast<DWORD>(input.size()),
                    request->buffer.data(), outputLength, nullptr, request->Overlapped());
    return request;
  }
  PendingPtr Read(ULONG length) {
    auto request = Issue(length);
    ReadFile(handle_, request->buffer.data(), length, nullptr, request->Overlapped());
    return request;
  }
  PendingPtr Write(const std::string& data) {
    auto request = Issue(data.size());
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
  PendingPtr Issue(size_t bufferSize) {
    auto memory = std::make_shared<RequestMemory>(bufferSize);
    issued_.push_back(memory);
    return std::make_unique<Pending>(handle_, std::move(memory));
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::vector<std::shared_ptr<RequestMemory>> issued_;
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
