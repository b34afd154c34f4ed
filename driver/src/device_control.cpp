// Device I/O control dispatch: one table of {code, min in, min out, handler}
// rows for the private requests, joined by the rows of the serial requests.
#include <span>

#include "driver_internal.h"

namespace qelvcan {
namespace {

Outcome RefuseParameter(ControlContext&) { return {STATUS_INVALID_PARAMETER, 0}; }
Outcome RefuseRequest(ControlContext&) { return {STATUS_INVALID_DEVICE_REQUEST, 0}; }

// Codes of the private range that the driver refuses on purpose.
constexpr ULONG kRefusedParameter = 0x222014;
constexpr ULONG kRefusedWithOutput = 0x222018;
constexpr ULONG kRefused = 0x22201C;

const ControlRow kPrivateRows[] = {
    {IOCTL_QELVCAN_POLL, 0, 0, HandlePoll},
    {IOCTL_QELVCAN_PUSH_RX, 0, 0, HandlePushRx},
    {IOCTL_QELVCAN_ASSIGN_COM, sizeof(ULONG), 0, HandleAssignCom},
    {IOCTL_QELVCAN_REMOVE_ALL_COM, 0, 0, HandleRemoveAllCom},
    {IOCTL_QELVCAN_GET_DEVICE_COUNT, 0, sizeof(ULONG), HandleGetDeviceCount},
    {kRefusedParameter, 0, 0, RefuseParameter},
    {kRefusedWithOutput, 0, sizeof(ULONG), RefuseRequest},
    {kRefused, 0, 0, RefuseRequest},
    {IOCTL_QELVCAN_GET_SIGNATURE, 0, sizeof(ULONG), HandleGetSignature},
    {IOCTL_QELVCAN_LIST_COM, 0, sizeof(ULONG), HandleListCom},
    {IOCTL_QELVCAN_GET_LINE_CONTROL, sizeof(ULONG), sizeof(SERIAL_LINE_CONTROL),
     HandleGetPortLineControl},
    {IOCTL_QELVCAN_WAIT_WORK, 0, 0, HandleWaitWork},
};

const ControlRow* FindRow(ULONG code) {
  const std::span<const ControlRow> tables[] = {
      kPrivateRows,
      {kSerialSettingRows, kSerialSettingRowCount},
      {kSerialEventRows, kSerialEventRowCount},
  };
  for (const auto& rows : tables) {
    for (const ControlRow& row : rows) {
      if (row.code == code) {
        return &row;
      }
    }
  }
  return nullptr;
}

bool NeedsNaming(ULONG code) {
  return code == IOCTL_QELVCAN_ASSIGN_COM || code == IOCTL_QELVCAN_REMOVE_ALL_COM;
}

// Requests that move a port's bytes or names: the bridge's service channel
// sends them; an application's handle of a port gets the refusal of an
// unknown request, so that one program cannot read, feed or rename another's
// port.
bool ChannelOnly(ULONG code) {
  return code == IOCTL_QELVCAN_POLL || code == IOCTL_QELVCAN_PUSH_RX || NeedsNaming(code);
}

}  // namespace

NTSTATUS Driver::DeviceControl(PortRecord& port, Request& request, bool channel) {
  const ULONG code = request.ControlCode();
  std::unique_lock naming(namingMutex_, std::defer_lock);
  if (NeedsNaming(code)) {
    naming.lock();
  }
  LockedSection locked(platform_);
  if (!port.AnyOpen()) {
    return locked.FinishCurrent(request, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  const ControlRow* row = FindRow(code);
  if (row == nullptr || (!channel && ChannelOnly(code))) {
    return locked.FinishCurrent(request, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  if (request.InputLength() < row->minInput || request.OutputLength() < row->minOutput) {
    return locked.FinishCurrent(request, STATUS_BUFFER_TOO_SMALL, 0);
  }
  ControlContext context{platform_, tables_, locked, port, request};
  const Outcome outcome = row->handler(context);
  if (outcome.status == STATUS_PENDING) {
    return STATUS_PENDING;
  }
  return locked.FinishCurrent(request, outcome.status, outcome.information);
}

}  // namespace qelvcan
