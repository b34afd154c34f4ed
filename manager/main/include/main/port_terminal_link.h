// CPortTerminalLink: a COM port held by the manager as any program holds it
// (CreateFileA, ReadFile and WriteFile on \\.\COMn). A thread of its own
// reads and writes the port, so the window never waits for it.
#pragma once

#include <win32/device_io.h>
#include <win32/handles.h>
#include <win32/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace name_main {

// The port's line settings as it reports them; valid false when it did not.
struct PortLineSettings {
  bool valid = false;
  ULONG baud = 0;
  UCHAR dataBits = 0;
  UCHAR parity = 0;    // NO_PARITY .. SPACE_PARITY
  UCHAR stopBits = 0;  // STOP_BITS_1, STOP_BITS_1_5, STOP_BITS_2
};

class CPortTerminalLink {
 public:
  enum class OpenResult { kOpen, kInUse, kFailed };

  // What the thread has for the window since the last Take.
  struct Inbox {
    std::string bytes;      // received, in order
    size_t notTaken = 0;    // bytes of sent lines the port did not take
    DWORD lostError = 0;    // not 0: the port failed with this error and the thread ended
  };

  // `notify` runs on the link's thread when the inbox gains something while
  // it was empty (once per batch until the window takes it).
  CPortTerminalLink(int com, std::function<void()> notify);
  ~CPortTerminalLink();
  CPortTerminalLink(const CPortTerminalLink&) = delete;
  CPortTerminalLink& operator=(const CPortTerminalLink&) = delete;

  // Opens the port and starts the thread; the Windows error in `error`
  // when it fails.
  OpenResult Open(DWORD* error);
  bool IsOpen() const { return m_thread.joinable(); }
  const PortLineSettings& Settings() const { return m_settings; }

  // Queues `bytes` for the port; the thread writes them in order.
  void Send(const std::string& bytes);
  Inbox Take();
  // Ends the thread and closes the port (another program may open it then).
  void Close();

 private:
  void Run();
  bool WritePending();
  bool Transfer(bool write, DWORD size, DWORD* done, DWORD* error);
  void Deliver(const std::function<void(Inbox&)>& add);
  void ReadSettings();

  const int m_com;
  const std::function<void()> m_notify;
  HANDLE m_file;
  HANDLE m_event;  // signalled when the port ends a request
  // The request the port holds, with its buffers (the thread's; kept until
  // the handle closes).
  OVERLAPPED m_overlapped{};
  char m_buffer[4096];
  std::string m_writing;
  PortLineSettings m_settings;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;  // guards m_outgoing and m_inbox
  std::condition_variable m_wake;  // a line queued, or the end
  std::string m_outgoing;
  Inbox m_inbox;
};

}  // namespace name_main
