// The interface behind which each Orbalink device type is implemented, and the
// registry that maps a device type code to the factory of its back end. One
// back end object serves one open device (type, index) and all its channels.
#pragma once

#include <common/can_types.h>
#include <win32/types.h>

#include <functional>
#include <memory>

namespace orbalink {

class Backend {
 public:
  virtual ~Backend() = default;

  // Called by VCI_OpenDevice on the caller's thread; false refuses the open.
  virtual bool Open(DWORD devIndex, DWORD reserved) = 0;
  // Called once by VCI_CloseDevice; must wake any thread waiting in Receive.
  virtual void Close() = 0;
  // Optional device-specific settings; "not supported" by default.
  virtual bool SetReference(DWORD canIndex, DWORD kind, PVOID data);
  virtual bool Init(DWORD canIndex, const CANInitConfig& config) = 0;
  virtual bool Start(DWORD canIndex) = 0;
  // Transmit, ReceiveNum and Receive may run at once on one channel from
  // different threads. They return -1 for a channel the device does not have.
  virtual LONG Transmit(DWORD canIndex, const CANFrame* frames, ULONG count) = 0;
  virtual LONG ReceiveNum(DWORD canIndex) = 0;
  virtual LONG Receive(DWORD canIndex, CANFrame* frames, ULONG max, INT waitMs) = 0;
};

using BackendFactory = std::function<std::unique_ptr<Backend>()>;

// Makes devType served by factory (replacing any earlier one); an empty
// factory removes the type. The built-in types are 1 (virtual CAN bus),
// 2 (echo CAN), 12 (network CAN converter) and 0x40 (SocketCAN interface).
void RegisterBackend(DWORD devType, BackendFactory factory);
// A new back end for devType, or null if the type is not offered.
std::unique_ptr<Backend> CreateBackend(DWORD devType);

}  // namespace orbalink
