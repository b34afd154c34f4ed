// What the gateway asks of a COM port besides data: the standard serial
// requests, answered at once. The real port is a handle on \\.\COMn; tests
// and the fuzz target put a small stand-in behind the same interface.
#pragma once

#include <common/serial_ioctl.h>

namespace serial {

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // One serial request (IOCTL_SERIAL_*): whether the port accepted it. The
  // output buffer is filled on success.
  virtual bool Request(ULONG code, const void* in, DWORD in_size, void* out, DWORD out_size) = 0;

  template <class Record>
  bool Get(ULONG code, Record& record) {
    return Request(code, nullptr, 0, &record, sizeof record);
  }
  template <class Record>
  bool Set(ULONG code, const Record& record) {
    return Request(code, &record, sizeof record, nullptr, 0);
  }
  bool Do(ULONG code) { return Request(code, nullptr, 0, nullptr, 0); }
};

}  // namespace serial
