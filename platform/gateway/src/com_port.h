// The gateway's handle on \\.\COMn, opened through the ordinary application
// path (CreateFileA, overlapped) for the length of one session.
//
// One read and one write may be outstanding at a time. Both signal the same
// manual-reset event, so the port thread can wait for either, or for a wake
// from another thread (Wake), with one WaitForSingleObject. Starting a
// request resets that event: after starting one, look at every request's
// state again before waiting. All calls except Wake belong to the port thread.
#pragma once

#include <memory>
#include <string>

#include "gateway/serial_device.h"
#include "win32/handles.h"
#include "win32/device_io.h"

namespace gateway {

class ComPort : public SerialDevice {
 public:
  // Opens COM`number`; null with the Windows error code in `error` (access
  // denied while another program holds the port).
  static std::unique_ptr<ComPort> Open(int number, DWORD* error);
  ~ComPort() override;
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  bool Request(ULONG code, const void* in, DWORD in_size, void* out, DWORD out_size) override;

  enum class Progress { kIdle, kRunning, kDone, kFailed };

  // Starts a read of up to `size` bytes into `buffer` (kept until it ends).
  bool StartRead(void* buffer, DWORD size);
  // Starts a write of `size` bytes (copied at once); size 0 is allowed.
  bool StartWrite(const void* bytes, DWORD size);
  // The state of the read or write; on kDone the byte count. A finished
  // request is collected: the next call says kIdle.
  Progress CollectRead(DWORD* bytes);
  Progress CollectWrite(DWORD* bytes);

  bool Reading() const { return reading_; }
  bool Writing() const { return writing_; }

  // Closes the port (so that another program may open it); outstanding
  // requests are dropped. Wake stays safe to call.
  void Close();

  // Waits for a completion or a Wake, at most `milliseconds`.
  void Wait(DWORD milliseconds);
  // Ends a Wait early; any thread.
  void Wake();

 private:
  ComPort(HANDLE file, HANDLE event);
  Progress Collect(OVERLAPPED& overlapped, bool& running, DWORD* bytes);

  HANDLE file_;  // INVALID_HANDLE_VALUE once closed
  HANDLE event_;
  OVERLAPPED read_{};
  OVERLAPPED write_{};
  bool reading_ = false;
  bool writing_ = false;
};

}  // namespace gateway
