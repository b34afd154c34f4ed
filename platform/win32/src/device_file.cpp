// The device handle object: tracks outstanding requests, copies results
// into the caller's memory only while a request is attached, detaches them
// on CloseHandle.
#include "device_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "substrate/ntstatus.h"
#include "substrate_link.h"

namespace win32 {

// `context` is the heap shared_ptr that Start allocated. It is moved out and deleted here, so the
// substrate calls this once per request.
void DeviceFile::OnComplete(void* context, LONG status, ULONG_PTR information,
                            const void* output) {
  auto* holder = static_cast<std::shared_ptr<PendingIo>*>(context);
  const std::shared_ptr<PendingIo> io = std::move(*holder);
  delete holder;
  DeviceFile& file = *io->file;
  std::lock_guard lock(file.mutex_);
  // `information` is clamped to 32 bits. For reads and device control it is also capped at the
  // caller's buffer: 8192 reported against a 4096-byte buffer gives 4096.
  const auto info = static_cast<DWORD>(std::min<ULONG_PTR>(information, 0xFFFFFFFF));
  const DWORD transferred = io->copies_output ? std::min(info, io->output_length) : info;
  // Statuses below 0xC0000000 (success, informational, warning) still carry data; error statuses
  // copy nothing.
  const bool carries_data = static_cast<ULONG>(status) < 0xC0000000;
  // Caller memory is written only while the request is attached. A request detached by a close
  // still records its outcome below, for a synchronous Start waiting on it.
  if (io->attached) {
    if (io->copies_output && carries_data && transferred > 0 && output != nullptr) {
      std::memcpy(io->output, output, transferred);
    }
    if (io->overlapped != nullptr) {
      io->overlapped->InternalHigh = transferred;
      io->overlapped->Internal = static_cast<ULONG>(status);
    }
    if (io->event) {
      io->event->Set();
    }
    io->attached = false;
    file.attached_.remove(io);
  }
  // Setting `done` and notifying wakes a synchronous Start waiting on io->done.
  io->status = status;
  io->transferred = transferred;
  io->done = true;
  file.changed_.notify_all();
}

bool DeviceFile::Result(LPOVERLAPPED overlapped, bool wait, LONG* status, DWORD* transferred) {
  std::unique_lock lock(mutex_);
  // Completion is read from OVERLAPPED.Internal: Start sets it to STATUS_PENDING, and OnComplete
  // or Detach overwrite it, all under mutex_.
  auto finished = [overlapped] { return overlapped->Internal != STATUS_PENDING; };
  if (!finished()) {
    if (!wait) {
      return false;
    }
    changed_.wait(lock, finished);
  }
  *status = static_cast<LONG>(static_cast<ULONG>(overlapped->Internal));
  *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  return true;
}

void DeviceFile::Detach(PendingIo& io) {
  if (io.overlapped != nullptr) {
    io.overlapped->InternalHigh = 0;
    io.overlapped->Internal = static_cast<ULONG>(STATUS_CANCELLED);
  }
  if (io.event) {
    io.event->Set();
  }
  io.attached = false;
  changed_.notify_all();
}

void DeviceFile::CancelThreadRequests() {
  // Counting this as a call in flight makes OnLastHandleClosed wait before closing file_
  // underneath it.
  if (!BeginCall()) {
    return;
  }
  std::vector<ULONGLONG> ids;
  {
    std::lock_guard lock(mutex_);
    const auto self = std::this_thread::get_id();
    for (const auto& io : attached_) {
      if (io->thread == self) {
        ids.push_back(io->id);
      }
    }
  }
  // cancel runs after mutex_ is released, because OnComplete takes that mutex if the substrate
  // completes a request during the call.
  for (ULONGLONG id : ids) {
    Substrate()->cancel(file_, id);
  }
  EndCall();
}

void DeviceFile::OnLastHandleClosed() {
  {
    std::unique_lock lock(mutex_);
    closing_ = true;
    // Setting closing_ first stops new calls. Waiting for the count to drain keeps file_ open
    // until every pending submission or cancel has returned.
    changed_.wait(lock, [this] { return calls_in_flight_ == 0; });
    // Each still-attached request is marked STATUS_CANCELLED in the caller's memory. Its later
    // completion finds it detached and writes only to PendingIo.
    for (auto& io : attached_) {
      Detach(*io);
    }
    attached_.clear();
  }
  Substrate()->close(file_);
}

bool DeviceFile::BeginCall() {
  std::lock_guard lock(mutex_);
  if (closing_) {
    return false;
  }
  ++calls_in_flight_;
  return true;
}

void DeviceFile::EndCall() {
  std::lock_guard lock(mutex_);
  --calls_in_flight_;
  changed_.notify_all();
}

}  // namespace win32
