// The driver logic's platform operations on the kernel substrate: the global
// spin lock, the tick count, pool memory, DbgPrint, and the COM naming
// primitives (symbolic links and SERIALCOMM values).
#pragma once

#include "substrate/wdm.h"
#include "qelvcan/driver_platform.h"

namespace qelvcan::host {

class KernelPlatform final : public Platform {
 public:
  KernelPlatform() { KeInitializeSpinLock(&lock_); }

  void AcquireLock() override;
  void ReleaseLock() override;
  LONGLONG TickCount() override;
  ULONG TickLength() override;
  void* Allocate(ULONG bytes, ULONG tag) override;
  void Free(void* block, ULONG tag) override;
  void Trace(const char* text) override;
  NTSTATUS MakeComLink(PortRecord& port, ULONG comNumber) override;
  void DeleteComLink(PortRecord& port) override;
  NTSTATUS WriteComValue(PortRecord& port, ULONG comNumber) override;
  NTSTATUS DeleteComValue(PortRecord& port) override;

 private:
  KSPIN_LOCK lock_;
  KIRQL oldIrql_ = PASSIVE_LEVEL;  // written only by the lock holder
};

}  // namespace qelvcan::host
