// An application's side of the show: a COM port opened by name, as any
// serial program opens it, written and read with plain Windows calls.
#pragma once

#include <win32/win32.h>

#include <chrono>
#include <string>

namespace roadshow {

class SerialApp {
 public:
  // Opens "\\.\COM<com>" for reading and writing; Open() tells whether it worked.
  explicit SerialApp(int com);
  ~SerialApp();
  SerialApp(const SerialApp&) = delete;
  SerialApp& operator=(const SerialApp&) = delete;

  bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
  // GetLastError of a failed open.
  DWORD OpenError() const { return openError_; }

  // IOCTL_SERIAL_GET_BAUD_RATE; 0 on failure.
  ULONG BaudRate();
  // WriteFile; the bytes written (0 on failure).
  DWORD Write(const std::string& bytes);
  // ReadFile until `count` bytes came or `patience` passed; each ReadFile
  // waits at most 50 ms, so a lost byte ends the read instead of hanging it.
  std::string Read(size_t count, std::chrono::milliseconds patience);
  void Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD openError_ = 0;
};

// Opens and closes "\\.\COM<com>" at once; whether it opened, and if not
// the error in *error.
bool ProbePort(int com, DWORD* error);

}  // namespace roadshow
