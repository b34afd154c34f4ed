// An IRP seen through the driver logic's request interface. The object lives
// in the IRP's DriverContext, so holding a request never allocates.
#pragma once

#include <new>

#include "substrate/wdm.h"
#include "qelvcan/driver_platform.h"

namespace qelvcan::host {

class IrpRequest final : public Request {
 public:
  // The request object of `irp`, made in its DriverContext. Called once per
  // dispatch, on the dispatching thread, before the logic sees the IRP.
  static IrpRequest& For(PIRP irp) { return *new (irp->Tail.Overlay.DriverContext) IrpRequest(irp); }
  // The request object made by For, as a cancel routine finds it.
  static IrpRequest& Of(PIRP irp) {
    return *std::launder(reinterpret_cast<IrpRequest*>(irp->Tail.Overlay.DriverContext));
  }
  // The routine that cancels held writes; set by DriverEntry.
  static inline PDRIVER_CANCEL cancelRoutine = nullptr;

  ULONG ControlCode() const override {
    const PIO_STACK_LOCATION stack = Stack();
    return stack->MajorFunction == IRP_MJ_DEVICE_CONTROL
               ? stack->Parameters.DeviceIoControl.IoControlCode
               : 0;
  }
  ULONG InputLength() const override {
    const PIO_STACK_LOCATION stack = Stack();
    switch (stack->MajorFunction) {
      case IRP_MJ_WRITE: return stack->Parameters.Write.Length;
      case IRP_MJ_DEVICE_CONTROL: return stack->Parameters.DeviceIoControl.InputBufferLength;
      default: return 0;
    }
  }
  ULONG OutputLength() const override {
    const PIO_STACK_LOCATION stack = Stack();
    switch (stack->MajorFunction) {
      case IRP_MJ_READ: return stack->Parameters.Read.Length;
      case IRP_MJ_DEVICE_CONTROL: return stack->Parameters.DeviceIoControl.OutputBufferLength;
      default: return 0;
    }
  }
  UCHAR* Buffer() override { return static_cast<UCHAR*>(irp_->AssociatedIrp.SystemBuffer); }
  void MarkPending() override { IoMarkIrpPending(irp_); }
  void SetOutcome(NTSTATUS status, ULONG information) override {
    irp_->IoStatus.Status = status;
    irp_->IoStatus.Information = information;
  }
  ULONG Information() const override { return static_cast<ULONG>(irp_->IoStatus.Information); }
  void Complete() override { IofCompleteRequest(irp_, IO_NO_INCREMENT); }
  // Under the cancel spin lock, so that a cancel either sees the routine or
  // has set the flag seen here.
  bool ArmCancel() override {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    IoSetCancelRoutine(irp_, cancelRoutine);
    const bool cancelled = irp_->Cancel && IoSetCancelRoutine(irp_, nullptr) != nullptr;
    IoReleaseCancelSpinLock(irql);
    return !cancelled;
  }
  bool DisarmCancel() override { return IoSetCancelRoutine(irp_, nullptr) != nullptr; }

 private:
  explicit IrpRequest(PIRP irp) : irp_(irp) {}
  PIO_STACK_LOCATION Stack() const { return IoGetCurrentIrpStackLocation(irp_); }

  PIRP irp_;
};

static_assert(sizeof(IrpRequest) <= sizeof(IRP::Tail.Overlay.DriverContext));
static_assert(alignof(IrpRequest) <= alignof(PVOID));

}  // namespace qelvcan::host
