// The qelvcan driver logic: one instance per loaded driver. The host routes
// each dispatch (create, close, clean-up, read, write, device control) of a
// port device here, and calls the device-lifecycle operations from its Plug
// and Play handling.
#pragma once

#include <array>
#include <mutex>

#include "common/qelvcan_ioctl.h"
#include "qelvcan/driver_platform.h"
#include "qelvcan/port_record.h"

namespace qelvcan {

inline constexpr ULONG kMaxDevices = 2048;

// Driver-wide tables. COM table entries 1..QELVCAN_MAX_COM are used, entry 0
// never. All fields are guarded by the global lock.
struct DriverTables {
  std::array<PortRecord*, QELVCAN_MAX_COM + 1> comTable{};
  std::array<PortRecord*, kMaxDevices> slotTable{};
  ULONG appOpenCount = 0;         // ports held open by an application
  bool channelFlag = false;       // a service channel is open
  PortRecord* channelPort = nullptr;  // port of the most recent channel open still open
  ULONG deviceCount = 0;
  Request* workWait = nullptr;        // the held IOCTL_QELVCAN_WAIT_WORK, if any
  PortRecord* workWaitPort = nullptr;  // the port whose channel sent it
};

class Driver {
 public:
  explicit Driver(Platform& platform) : platform_(platform) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Dispatch entry points, called on the requesting thread without any lock.
  // `channel` is true when the file's remaining name is non-empty (the
  // service channel; only it may send the requests that move a port's bytes
  // or names). Each
  // returns STATUS_PENDING for a held request, else the status the request
  // was completed with (the request is completed before the return).
  NTSTATUS Create(PortRecord& port, Request& request, bool channel);
  NTSTATUS Close(PortRecord& port, Request& request, bool channel);
  NTSTATUS Cleanup(PortRecord& port, Request& request, bool channel);
  NTSTATUS Read(PortRecord& port, Request& request);
  NTSTATUS Write(PortRecord& port, Request& request);
  NTSTATUS DeviceControl(PortRecord& port, Request& request, bool channel);
  // The caller cancelled a held write (ArmCancel): ends it with
  // STATUS_CANCELLED and the count of its bytes taken so far.
  void CancelWrite(PortRecord& port, Request& request);

  // Device lifecycle, called by Plug and Play handling at passive level.
  // The lowest free device slot, kNoSlot when all are taken. Plug and Play
  // runs AddDevice one at a time, so the slot stays free until EnterSlot.
  ULONG FindFreeSlot();
  void EnterSlot(PortRecord& port, ULONG slot);
  // Clears the port's slot entry and its ring sizes (a device that never
  // got a name).
  void ReleaseSlot(PortRecord& port);
  // Takes a port out of the driver at device removal: its slot entry goes
  // first, so that no concurrent assignment can pick it, then its COM name.
  // Returns the status of the name removal.
  NTSTATUS RetirePort(PortRecord& port);
  void CountDevice(bool added);
  // Resets baud rate, special characters, handflow and line control.
  void ApplyStartValues(PortRecord& port);
  // Gives the port COM number n (1..QELVCAN_MAX_COM).
  NTSTATUS AssignComName(PortRecord& port, ULONG comNumber);

  // For tests and benchmarks: the tables, read under no lock.
  const DriverTables& Tables() const { return tables_; }

 private:
  Platform& platform_;
  DriverTables tables_;
  // Serializes naming (links, SERIALCOMM values, slot choice for them);
  // taken before the global lock, never while holding it.
  std::mutex namingMutex_;
};

}  // namespace qelvcan
