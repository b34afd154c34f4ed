// The COM port handle: serial requests, overlapped read and write, one event.
#include "com_port.h"

#include "win32/errors.h"
#include "win32/sync.h"

namespace serial {

std::unique_ptr<ComPort> ComPort::Open(int number, DWORD* error) {
  const std::string name = "\\\\.\\COM" + std::to_string(number);
  // Share mode 0 asks for exclusive access, and FILE_FLAG_OVERLAPPED is needed because every read
  // and write below goes through an OVERLAPPED record instead of blocking.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  // Manual-reset and initially unsignalled; it stays signalled until Rearm, so a completion that
  // happens before Wait is not lost.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    *error = GetLastError();
    CloseHandle(file);
    return nullptr;
  }
  *error = ERROR_SUCCESS;
  // The constructor is private, so the object is built here with new instead of std::make_unique.
  return std::unique_ptr<ComPort>(new ComPort(file, event));
}

ComPort::ComPort(HANDLE file, HANDLE event) : file_(file), event_(event) {
  // Binding all three records to one event is what lets a single Wait cover the read, both writes
  // and a Wake.
  read_.hEvent = event_;
  write_[0].hEvent = event_;
  write_[1].hEvent = event_;
}

// Closing detaches the outstanding requests: nothing is written to the
// buffers or records afterwards.
ComPort::~ComPort() {
  Close();
  CloseHandle(event_);
}

void ComPort::Close() {
  if (file_ != INVALID_HANDLE_VALUE) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  reading_ = false;
  writing_[0] = writing_[1] = false;
}

bool ComPort::Request(ULONG code, const void* in, DWORD in_size, void* out, DWORD out_size) {
  DWORD returned = 0;
  return DeviceIoControl(file_, code, const_cast<void*>(in), in_size, out, out_size, &returned,
                         nullptr) != FALSE;
}

bool ComPort::StartRead(void* buffer, DWORD size) {
  // An overlapped ReadFile that returns FALSE with ERROR_IO_PENDING has started; either outcome
  // counts as running until CollectRead reports it.
  reading_ = ReadFile(file_, buffer, size, nullptr, &read_) != FALSE ||
             GetLastError() == ERROR_IO_PENDING;
  return reading_;
}

bool ComPort::StartWrite(std::string bytes, uint64_t tag) {
  // The caller must have checked CanWrite: slot 0 is taken when it is free, otherwise slot 1.
  const int slot = writing_[0] ? 1 : 0;
  // The bytes move into the slot's record before WriteFile because the driver reads them until the
  // write ends; the increasing order number lets CollectWrites report the older write first.
  written_[slot] = {std::move(bytes), tag, ++writes_started_};
  const std::string& kept = written_[slot].bytes;
  writing_[slot] = WriteFile(file_, kept.data(), static_cast<DWORD>(kept.size()), nullptr,
                             &write_[slot]) != FALSE ||
                   GetLastError() == ERROR_IO_PENDING;
  return writing_[slot];
}

ComPort::Progress ComPort::Collect(OVERLAPPED& overlapped, bool& running, DWORD* bytes) {
  if (!running) {
    return Progress::kIdle;
  }
  *bytes = 0;
  // The last argument FALSE polls the request without blocking.
  if (GetOverlappedResult(file_, &overlapped, bytes, FALSE)) {
    running = false;
    return Progress::kDone;
  }
  // Still pending: `running` stays true so a later call looks again.
  if (GetLastError() == ERROR_IO_INCOMPLETE) {
    return Progress::kRunning;
  }
  running = false;
  return Progress::kFailed;
}

ComPort::Progress ComPort::CollectRead(DWORD* bytes) { return Collect(read_, reading_, bytes); }

bool ComPort::CollectWrites(std::vector<ShortWrite>& short_writes) {
  // The slot with the smaller order number was started first; with slot 0 at order 5 and slot 1 at
  // order 6, slot 0 is collected and reported first.
  const int older = written_[0].order <= written_[1].order ? 0 : 1;
  bool finished = false;
  for (const int slot : {older, 1 - older}) {
    DWORD bytes = 0;
    const Progress progress = Collect(write_[slot], writing_[slot], &bytes);
    if (progress != Progress::kDone && progress != Progress::kFailed) {
      continue;
    }
    finished = true;
    // The error is taken right after the failed GetOverlappedResult inside Collect, before any
    // other call can change it.
    const DWORD error = progress == Progress::kFailed ? GetLastError() : ERROR_SUCCESS;
    std::string& kept = written_[slot].bytes;
    // A write of 100 bytes that ended after 60 is reported with the last 40 bytes as `rest` and
    // 100 as `size`.
    if (bytes < kept.size()) {
      short_writes.push_back({kept.substr(bytes), kept.size(), error, written_[slot].tag});
    }
    // The driver is done with this write, so its buffer can be released.
    kept.clear();
  }
  return finished;
}

void ComPort::Rearm() { ResetEvent(event_); }

void ComPort::Wait(DWORD milliseconds) { WaitForSingleObject(event_, milliseconds); }
void ComPort::Wake() { SetEvent(event_); }

}  // namespace serial
