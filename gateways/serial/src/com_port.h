// The gateway's handle on \\.\COMn, opened through the ordinary application
// path (CreateFileA, overlapped) for the length of one session.
//
// One read and up to two writes may be outstanding: a new write ends the
// driver's hold on the one before (its bytes are already in the transmit
// ring), which completes inside the new WriteFile, so two records are
// enough. All requests signal the same manual-reset event, so the port thread can wait for either, or for a wake
// from another thread (Wake), with one WaitForSingleObject. Starting a
// request resets that event: after starting one, look at every request's
// state again before waiting. All calls except Wake belong to the port thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial_device.h"
#include "win32/handles.h"
#include "win32/device_io.h"

namespace serial {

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
  // Starts a write of `bytes` (kept until it ends, with `tag`); empty is
  // allowed. Only while CanWrite().
  bool StartWrite(std::string bytes, uint64_t tag);
  // The state of the read; on kDone the byte count. A finished read is
  // collected: the next call says kIdle.
  Progress CollectRead(DWORD* bytes);

  // A write the port ended before it took all its bytes.
  struct ShortWrite {
    std::string rest;  // the bytes not taken
    size_t size;       // of the whole write
    DWORD error;       // ERROR_SUCCESS when it ended with success (a timeout)
    uint64_t tag;
  };
  // Collects finished writes, appending the short ones oldest first;
  // whether any finished.
  bool CollectWrites(std::vector<ShortWrite>& short_writes);

  bool Reading() const { return reading_; }
  bool Writing() const { return writing_[0] || writing_[1]; }
  bool CanWrite() const { return !writing_[0] || !writing_[1]; }

  // Closes the port (so that another program may open it); outstanding
  // requests are dropped. Wake stays safe to call.
  void Close();

  // Clears the event before a look at every request's state, so that only
  // what happens after that look ends the next Wait.
  void Rearm();
  // Waits for a completion or a Wake, at most `milliseconds`.
  void Wait(DWORD milliseconds);
  // Ends a Wait early; any thread.
  void Wake();

 private:
  ComPort(HANDLE file, HANDLE event);
  Progress Collect(OVERLAPPED& overlapped, bool& running, DWORD* bytes);
  struct Written {
    std::string bytes;
    uint64_t tag = 0;
    uint64_t order = 0;
  };

  HANDLE file_;  // INVALID_HANDLE_VALUE once closed
  HANDLE event_;
  OVERLAPPED read_{};
  OVERLAPPED write_[2]{};
  bool reading_ = false;
  bool writing_[2] = {false, false};
  Written written_[2];
  uint64_t writes_started_ = 0;
};

}  // namespace serial
