// The request, lock, clock, memory, trace and naming operations the qelvcan
// driver logic needs from its host. The kernel substrate supplies them for the
// hosted driver; tests supply fakes with a manual clock.
#pragma once

#include "substrate/ntstatus.h"
#include "win32/types.h"

namespace qelvcan {

struct PortRecord;

// One I/O request (create, close, clean-up, read, write or device control)
// with buffered transfer: one system buffer, copied in before dispatch and
// out at completion. The host keeps the object alive until Complete.
class Request {
 public:
  // Device I/O control code; 0 for other requests.
  virtual ULONG ControlCode() const = 0;
  // Write length, or the input length of a device I/O control request.
  virtual ULONG InputLength() const = 0;
  // Read length, or the output length of a device I/O control request.
  virtual ULONG OutputLength() const = 0;
  // The system buffer (input and output share it); may be null when both
  // lengths are 0.
  virtual UCHAR* Buffer() = 0;
  // Called before the dispatch routine returns STATUS_PENDING.
  virtual void MarkPending() = 0;
  // Records the outcome (status and returned byte count) to report.
  virtual void SetOutcome(NTSTATUS status, ULONG information) = 0;
  // The byte count recorded by the last SetOutcome.
  virtual ULONG Information() const = 0;
  // Hands the request back with its recorded outcome; called once, with the
  // global lock released.
  virtual void Complete() = 0;

  // Cancellation of a held write (CancelIo). ArmCancel, under the global lock
  // before the request is held, lets the caller cancel it: the host then
  // calls Driver::CancelWrite. It returns false when the request was
  // cancelled already (the driver ends it at once). DisarmCancel, under the
  // global lock before the driver ends a held request, returns false when a
  // cancel is under way: the request stays queued for CancelWrite to end.
  virtual bool ArmCancel() = 0;
  virtual bool DisarmCancel() = 0;

  // Next request in a queue or completion list; owned by the driver logic
  // while it holds the request.
  Request* link = nullptr;

 protected:
  Request() = default;
  ~Request() = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The global lock (a spin lock in the kernel). Never taken recursively.
  virtual void AcquireLock() = 0;
  virtual void ReleaseLock() = 0;

  // Monotonic tick count and the length of one tick in 100 ns units.
  virtual LONGLONG TickCount() = 0;
  virtual ULONG TickLength() = 0;

  // Non-paged memory under a pool tag; Allocate returns null on failure.
  virtual void* Allocate(ULONG bytes, ULONG tag) = 0;
  virtual void Free(void* block, ULONG tag) = 0;

  // Debug output; no behaviour depends on it.
  virtual void Trace(const char* text) = 0;

  // Naming primitives, called at passive level with the global lock
  // released and the driver's naming mutex held. Each undoes its own partial
  // work on failure.
  // Creates "\DosDevices\COMn" pointing at the port's device name.
  virtual NTSTATUS MakeComLink(PortRecord& port, ULONG comNumber) = 0;
  virtual void DeleteComLink(PortRecord& port) = 0;
  // Writes the SERIALCOMM value (device name -> "COMn").
  virtual NTSTATUS WriteComValue(PortRecord& port, ULONG comNumber) = 0;
  virtual NTSTATUS DeleteComValue(PortRecord& port) = 0;
};

// Pool tags, as the four bytes read in memory.
inline constexpr ULONG kTagRing = 0x206B6444;     // "Ddk "
inline constexpr ULONG kTagLink = 0x53796D4C;     // "LmyS"
inline constexpr ULONG kTagComName = 0x4E616D65;  // "emaN"

}  // namespace qelvcan
