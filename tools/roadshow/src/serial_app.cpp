// COM port of the show's application.
#include "serial_app.h"

#include <common/serial_ioctl.h>

namespace roadshow {
namespace {

constexpr ULONG kReadWaitMs = 50;

std::string PortPath(int com) { return "\\\\.\\COM" + std::to_string(com); }

}  // namespace

SerialApp::SerialApp(int com) {
  // Share mode 0 asks for exclusive access, so a second open of the same COM fails while this
  // handle is held.
  handle_ = CreateFileA(PortPath(com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    openError_ = GetLastError();
    return;
  }
  // Only the total read constant is set, so each ReadFile returns after at most 50 ms with
  // whatever arrived. The zero write fields leave writes without a timeout.
  SERIAL_TIMEOUTS timeouts{0, 0, kReadWaitMs, 0, 0};
  DWORD returned = 0;
  DeviceIoControl(handle_, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr, 0,
                  &returned, nullptr);
}

SerialApp::~SerialApp() { Close(); }

void SerialApp::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
}

ULONG SerialApp::BaudRate() {
  SERIAL_BAUD_RATE rate{0};
  DWORD returned = 0;
  if (!DeviceIoControl(handle_, IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, &rate, sizeof rate,
                       &returned, nullptr)) {
    return 0;
  }
  return rate.BaudRate;
}

DWORD SerialApp::Write(const std::string& bytes) {
  DWORD written = 0;
  if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return 0;
  }
  return written;
}

// Each pass asks only for the bytes still missing: with count 5, if 3 arrive, the next ReadFile
// asks for 2. A ReadFile that times out with 0 bytes just loops until the deadline, while a
// failing ReadFile ends the read with what came so far.
std::string SerialApp::Read(size_t count, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string bytes;
  while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::string chunk(count - bytes.size(), '\0');
    DWORD read = 0;
    if (!ReadFile(handle_, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) {
      break;
    }
    bytes.append(chunk.data(), read);
  }
  return bytes;
}

// Writes *error only on failure, so error must point somewhere valid. On success it keeps the
// caller's value.
bool ProbePort(int com, DWORD* error) {
  HANDLE handle = CreateFileA(PortPath(com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  CloseHandle(handle);
  return true;
}

}  // namespace roadshow
