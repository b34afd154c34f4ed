// CPortTerminalLink: the port opened, read and written on the link's thread.
#include "main/port_terminal_link.h"

#include <win32/win32.h>

#include <common/serial_ioctl.h>

#include <chrono>

namespace name_main {
namespace {

// A read returns what has arrived at once, or waits at most this long for
// the first byte; between reads the thread writes what was queued.
constexpr ULONG kReadWaitMs = 50;
// A write the port cannot take within this time ends short (reported).
constexpr ULONG kWriteWaitMs = 2000;
constexpr ULONG kInfinite = 0xFFFFFFFF;

template <typename Record>
bool Query(HANDLE file, ULONG code, Record& record) {
  DWORD returned = 0;
  return DeviceIoControl(file, code, nullptr, 0, &record, sizeof record, &returned, nullptr) !=
         FALSE;
}

}  // namespace

CPortTerminalLink::CPortTerminalLink(int com, std::function<void()> notify)
    : m_com(com),
      m_notify(std::move(notify)),
      m_file(INVALID_HANDLE_VALUE),
      m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CPortTerminalLink::~CPortTerminalLink() {
  Close();
  if (m_event != nullptr) CloseHandle(m_event);
}

// One request on the port, waited for in short steps so that Close never
// waits for a port that holds it (a stopped service answers nothing): on
// Close it is cancelled and reported as aborted.
bool CPortTerminalLink::Transfer(bool write, DWORD size, DWORD* done, DWORD* error) {
  OVERLAPPED& overlapped = m_overlapped;
  overlapped = OVERLAPPED{};
  overlapped.hEvent = m_event;
  *done = 0;
  const BOOL started = write ? WriteFile(m_file, m_writing.data(), size, nullptr, &overlapped)
                             : ReadFile(m_file, m_buffer, size, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    *error = GetLastError();
    return false;
  }
  while (WaitForSingleObject(m_event, kReadWaitMs) != WAIT_OBJECT_0) {
    if (m_stop) {
      CancelIo(m_file);
      *error = ERROR_OPERATION_ABORTED;
      return false;
    }
  }
  if (GetOverlappedResult(m_file, &overlapped, done, FALSE)) return true;
  *error = GetLastError();
  return false;
}

CPortTerminalLink::OpenResult CPortTerminalLink::Open(DWORD* error) {
  Close();
  const std::string name = "\\\\.\\COM" + std::to_string(m_com);
  m_file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return *error == ERROR_ACCESS_DENIED ? OpenResult::kInUse : OpenResult::kFailed;
  }
  SERIAL_TIMEOUTS timeouts{kInfinite, kInfinite, kReadWaitMs, 0, kWriteWaitMs};
  DWORD returned = 0;
  DeviceIoControl(m_file, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr, 0,
                  &returned, nullptr);
  ReadSettings();
  *error = ERROR_SUCCESS;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  return OpenResult::kOpen;
}

void CPortTerminalLink::ReadSettings() {
  SERIAL_BAUD_RATE baud{};
  SERIAL_LINE_CONTROL line{};
  m_settings.valid = Query(m_file, IOCTL_SERIAL_GET_BAUD_RATE, baud) &&
                     Query(m_file, IOCTL_SERIAL_GET_LINE_CONTROL, line);
  m_settings.baud = baud.BaudRate;
  m_settings.dataBits = line.WordLength;
  m_settings.parity = line.Parity;
  m_settings.stopBits = line.StopBits;
}

void CPortTerminalLink::Close() {
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
  // Closing detaches a request the port still holds: nothing reaches its
  // buffer afterwards.
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  const std::lock_guard<std::mutex> hold(m_lock);
  m_outgoing.clear();
}

void CPortTerminalLink::Send(const std::string& bytes) {
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_outgoing += bytes;
  }
  m_wake.notify_one();
}

CPortTerminalLink::Inbox CPortTerminalLink::Take() {
  const std::lock_guard<std::mutex> hold(m_lock);
  Inbox taken = std::move(m_inbox);
  m_inbox = Inbox{};
  return taken;
}

void CPortTerminalLink::Deliver(const std::function<void(Inbox&)>& add) {
  bool wasEmpty = false;
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    wasEmpty = m_inbox.bytes.empty() && m_inbox.notTaken == 0 && m_inbox.lostError == 0;
    add(m_inbox);
  }
  if (wasEmpty && m_notify) m_notify();
}

// Writes what is queued; false when the port failed (the error delivered).
bool CPortTerminalLink::WritePending() {
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_writing.swap(m_outgoing);
    m_outgoing.clear();
  }
  if (m_writing.empty()) return true;
  DWORD written = 0;
  DWORD error = 0;
  const bool ok = Transfer(true, static_cast<DWORD>(m_writing.size()), &written, &error);
  if (written < m_writing.size()) {
    Deliver([&](Inbox& inbox) { inbox.notTaken += m_writing.size() - written; });
  }
  m_writing.clear();
  if (!ok && !m_stop) Deliver([&](Inbox& inbox) { inbox.lostError = error; });
  return ok;
}

// The port ends a read that found nothing within its timeout as cancelled;
// it also refuses reads at once after a line ending in "*\r" until the next
// write. Either way the thread waits out the read time (or until a line is
// queued) before it reads again, so it never spins.
void CPortTerminalLink::Run() {
  while (!m_stop) {
    if (!WritePending()) return;
    DWORD read = 0;
    DWORD error = 0;
    const auto started = std::chrono::steady_clock::now();
    if (Transfer(false, sizeof m_buffer, &read, &error)) {
      if (read > 0) Deliver([&](Inbox& inbox) { inbox.bytes.append(m_buffer, read); });
      continue;
    }
    if (m_stop) return;
    if (error != ERROR_OPERATION_ABORTED) {
      Deliver([&](Inbox& inbox) { inbox.lostError = error; });
      return;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait_until(hold, started + std::chrono::milliseconds(kReadWaitMs),
                      [this] { return m_stop || !m_outgoing.empty(); });
  }
}

}  // namespace name_main
