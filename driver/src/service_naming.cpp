// The naming and query requests of the service channel: assign and remove COM
// names, list them, count devices, the signature, a port's line control.
#include "driver_internal.h"

namespace qelvcan {
namespace {

bool ValidCom(ULONG comNumber) { return comNumber >= 1 && comNumber <= QELVCAN_MAX_COM; }

}  // namespace

// Runs with the naming mutex held (taken by the dispatcher).
Outcome HandleAssignCom(ControlContext& c) {
  const ULONG comNumber = c.InputUlong();
  if (!ValidCom(comNumber)) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  if (c.tables.comTable[comNumber] != nullptr) {
    return {STATUS_SUCCESS, 0};
  }
  PortRecord* chosen = nullptr;
  for (PortRecord* port : c.tables.slotTable) {
    if (port != nullptr && !port->linkMade) {
      chosen = port;
      break;
    }
  }
  if (chosen == nullptr) {
    return {STATUS_INVALID_DEVICE_REQUEST, 0};
  }
  c.locked.Unlock();
  const NTSTATUS status = AssignName(c.platform, c.tables, *chosen, comNumber);
  c.locked.Relock();
  return {status, 0};
}

// Runs with the naming mutex held (taken by the dispatcher), so the slot
// table cannot lose a device while the lock is dropped.
Outcome HandleRemoveAllCom(ControlContext& c) {
  NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
  for (ULONG slot = 0; slot < kMaxDevices; ++slot) {
    PortRecord* port = c.tables.slotTable[slot];
    if (port == nullptr || !port->linkMade) {
      continue;
    }
    c.locked.Unlock();
    status = RemoveName(c.platform, c.tables, *port);
    c.locked.Relock();
  }
  return {status, 0};
}

// An output too short for every named port is refused, never overrun.
Outcome HandleListCom(ControlContext& c) {
  ULONG named = 0;
  for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
    named += c.tables.comTable[com] != nullptr ? 1 : 0;
  }
  if (c.request.OutputLength() < named * sizeof(ULONG)) {
    return {STATUS_BUFFER_TOO_SMALL, 0};
  }
  UCHAR* out = c.request.Buffer();
  ULONG offset = 0;
  for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
    if (c.tables.comTable[com] != nullptr) {
      std::memcpy(out + offset, &com, sizeof com);
      offset += sizeof com;
    }
  }
  return {STATUS_SUCCESS, offset};
}

Outcome HandleGetDeviceCount(ControlContext& c) { return c.Reply(c.tables.deviceCount); }

Outcome HandleGetSignature(ControlContext& c) { return c.Reply(QELVCAN_SIGNATURE); }

Outcome HandleGetPortLineControl(ControlContext& c) {
  const ULONG comNumber = c.InputUlong();
  if (!ValidCom(comNumber)) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  const PortRecord* port = c.tables.comTable[comNumber];
  if (port == nullptr || !port->appOpen) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  return c.Reply(port->lineControl);
}

}  // namespace qelvcan
