// Internal to the platform layer: the kernel object behind a device handle,
// and the record of one outstanding request.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "win32/device_io.h"
#include "win32/handle_table.h"
#include "win32/substrate_calls.h"
#include "win32/waitable.h"

namespace win32 {

class DeviceFile;

// One request from submission to completion. `attached` tells whether the
// caller's memory (output buffer, OVERLAPPED, event) may still be written;
// it is read and cleared only under the file's mutex.
struct PendingIo {
  std::shared_ptr<DeviceFile> file;
  void* output = nullptr;
  DWORD output_length = 0;
  bool copies_output = false;  // read and device control; not write
  LPOVERLAPPED overlapped = nullptr;
  std::shared_ptr<Event> event;
  std::thread::id thread = std::this_thread::get_id();
  ULONGLONG id = 0;
  bool attached = true;
  bool done = false;
  LONG status = 0;
  DWORD transferred = 0;
};

class DeviceFile : public KernelObject {
 public:
  DeviceFile(SubstrateFile* file, bool overlapped) : file_(file), overlapped_(overlapped) {}

  bool overlapped() const { return overlapped_; }

  // Runs one request: `submit(file, completion, context)` hands it to the
  // substrate and returns its id. Returns the record once the request
  // completed (`wait`) or was submitted; null when the handle is closing.
  // Only the submission counts as a call in flight, so CloseHandle on
  // another thread can still send the cleanup that ends a waiting request.
  template <class Submit>
  std::shared_ptr<PendingIo> Start(std::shared_ptr<PendingIo> io, bool wait, Submit submit);

  // Called by the substrate (any thread) when a request completed.
  static void OnComplete(void* context, LONG status, ULONG_PTR information, const void* output);

  // Waits until the request behind `overlapped` has completed or was
  // detached; false without `wait` while it runs. Fills status and bytes.
  bool Result(LPOVERLAPPED overlapped, bool wait, LONG* status, DWORD* transferred);

  // Asks the substrate to cancel the calling thread's requests; they stay
  // attached until they complete.
  void CancelThreadRequests();

  void OnLastHandleClosed() override;

 private:
  bool BeginCall();
  void EndCall();
  // Caller holds mutex_: marks the request cancelled in the caller's memory
  // and forgets the caller's memory.
  void Detach(PendingIo& io);

  SubstrateFile* const file_;
  const bool overlapped_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<PendingIo>> attached_;
  int calls_in_flight_ = 0;
  bool closing_ = false;
};

template <class Submit>
std::shared_ptr<PendingIo> DeviceFile::Start(std::shared_ptr<PendingIo> io, bool wait,
                                             Submit submit) {
  if (!BeginCall()) {
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    if (io->overlapped != nullptr) {
      io->overlapped->Internal = 0x103;  // STATUS_PENDING
      io->overlapped->InternalHigh = 0;
    }
    attached_.push_back(io);
  }
  const ULONGLONG id = submit(file_, OnComplete, new std::shared_ptr<PendingIo>(io));
  {
    std::lock_guard lock(mutex_);
    io->id = id;
  }
  EndCall();
  if (wait) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return io->done; });
  }
  return io;
}

}  // namespace win32
