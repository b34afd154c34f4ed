// The device extension of a qelvcan port device: the logic's port record
// followed by the kernel objects and names of the device.
#pragma once

#include "substrate/wdm.h"
#include "qelvcan/port_record.h"

namespace qelvcan::host {

// Plug and Play states (bookkeeping only; nothing else consults them).
enum PnpState : ULONG {
  kNeverStarted = 0,
  kStarted = 1,
  kStopped = 2,
  kRemovePending = 4,
  kSurpriseRemoved = 5,
  kDeleted = 6,
};

struct PortExtension : PortRecord {
  PDEVICE_OBJECT deviceObject = nullptr;
  PDEVICE_OBJECT physicalDevice = nullptr;  // the node's PDO given to AddDevice
  PDEVICE_OBJECT lowerDevice = nullptr;     // requests passed down go here
  ULONG pnpState = kNeverStarted;
  ULONG previousPnpState = kNeverStarted;   // restored by the cancel requests
  UNICODE_STRING interfaceName{};  // from IoRegisterDeviceInterface; empty if none
  UNICODE_STRING deviceName{};     // "\Device\Qelvcan<slot>", zero-terminated
  UNICODE_STRING linkName{};       // "\DosDevices\COM<n>", 130-byte buffer
  UNICODE_STRING comName{};        // "COM<n>", 66-byte buffer, SERIALCOMM data
};

inline PortExtension& Extension(PDEVICE_OBJECT device) {
  return *static_cast<PortExtension*>(device->DeviceExtension);
}

// Builds `prefix` followed by `number` in decimal into `target`, whose
// buffer and maximum length are set.
NTSTATUS BuildNumberedName(UNICODE_STRING& target, PCWSTR prefix, ULONG number);

}  // namespace qelvcan::host
