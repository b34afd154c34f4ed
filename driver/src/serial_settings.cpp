// Serial settings requests: stored in the port record and given back when
// queried; modem, status, properties and statistics answered with the fixed
// values of a virtual port.
#include "driver_internal.h"

namespace qelvcan {
namespace {

// Break, DTR and RTS requests use this: there is no line to change, so they succeed with no data.
Outcome Succeed(ControlContext&) { return {STATUS_SUCCESS, 0}; }

Outcome SetBaudRate(ControlContext& c) {
  // Any rate is stored unchecked; a rate of 0 later gives writes no pacing interval.
  c.port.baudRate = c.InputUlong();
  return {STATUS_SUCCESS, 0};
}

Outcome GetBaudRate(ControlContext& c) { return c.Reply(c.port.baudRate); }

Outcome SetLineControl(ControlContext& c) {
  // The service channel's line-control query also returns this stored value.
  c.port.lineControl = c.Input<SERIAL_LINE_CONTROL>();
  return {STATUS_SUCCESS, 0};
}

Outcome GetLineControl(ControlContext& c) { return c.Reply(c.port.lineControl); }

// The effective read timeout: one value per port, computed here without a
// read length, so the multiplier contributes nothing unless it is infinite.
ULONG EffectiveReadTimeout(const SERIAL_TIMEOUTS& t) {
  const ULONG interval = t.ReadIntervalTimeout;
  const ULONG multiplier = t.ReadTotalTimeoutMultiplier;
  const ULONG constant = t.ReadTotalTimeoutConstant;
  // Interval 0, multiplier 0 and constant 200 give 200 here, and the two steps below keep it.
  ULONG timeout = multiplier == kInfinite ? kInfinite : constant;
  // A finite interval wins over an infinite or smaller value: interval 100 with multiplier and
  // constant 0 gives 100.
  if (interval != kInfinite && (timeout == kInfinite || interval > timeout)) {
    timeout = interval;
  }
  // Interval and multiplier infinite with constant 300 give 300.
  if (constant != kInfinite && multiplier == kInfinite &&
      (timeout == kInfinite || timeout < constant)) {
    timeout = constant;
  }
  return timeout;
}

Outcome SetTimeouts(ControlContext& c) {
  const auto timeouts = c.Input<SERIAL_TIMEOUTS>();
  // All three read fields infinite is refused, leaving the stored timeouts and the effective value
  // unchanged.
  if (timeouts.ReadIntervalTimeout == kInfinite && timeouts.ReadTotalTimeoutMultiplier == kInfinite &&
      timeouts.ReadTotalTimeoutConstant == kInfinite) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  c.port.timeouts = timeouts;
  // Recomputed on every set; a read already held keeps its readStart, so the new limit counts from
  // when it was queued.
  c.port.readTimeout = EffectiveReadTimeout(timeouts);
  if (HasTimedWork(c.port)) {
    WakePortThread(c.locked, c.tables);  // a held read got a deadline
  }
  return {STATUS_SUCCESS, 0};
}

Outcome GetTimeouts(ControlContext& c) { return c.Reply(c.port.timeouts); }

Outcome SetChars(ControlContext& c) {
  const auto chars = c.Input<SERIAL_CHARS>();
  // Only equal XON and XOFF characters are refused; the event character stored here is what
  // arriving data is searched for under EV_RXFLAG.
  if (chars.XonChar == chars.XoffChar) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  c.port.chars = chars;
  return {STATUS_SUCCESS, 0};
}

Outcome GetChars(ControlContext& c) { return c.Reply(c.port.chars); }

Outcome SetHandflow(ControlContext& c) {
  const auto handflow = c.Input<SERIAL_HANDFLOW>();
  // Any invalid bit, or both DTR mask bits together, refuses the whole structure before anything
  // is stored.
  if ((handflow.ControlHandShake & SERIAL_CONTROL_INVALID) != 0 ||
      (handflow.FlowReplace & SERIAL_FLOW_INVALID) != 0 ||
      (handflow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_MASK) {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  c.port.handflow = handflow;
  if ((handflow.FlowReplace & SERIAL_AUTO_TRANSMIT) == 0) {
    SetOutputStopped(c.locked, c.tables, c.port, false);  // nothing left to wait for an XON
  }
  return {STATUS_SUCCESS, 0};
}

Outcome GetHandflow(ControlContext& c) { return c.Reply(c.port.handflow); }

Outcome GetModemStatus(ControlContext& c) {
  // CTS and DSR are reported on for every port; no modem line is tracked.
  return c.Reply(ULONG{SERIAL_CTS_STATE | SERIAL_DSR_STATE});
}

// The errors since the last call (then cleared), as a serial port reports
// them; the out queue counts the bytes of waiting writes too.
Outcome GetCommStatus(ControlContext& c) {
  SERIAL_STATUS status{};
  status.Errors = c.port.errors;
  status.HoldReasons = c.port.outputStopped ? SERIAL_TX_WAITING_FOR_XON : 0;
  status.AmountInInQueue = c.port.receive.Count();
  // A 100-byte write with 40 bytes stored reports 100; once the bridge takes 30, the ring holds 10
  // and the write 60 unstored, giving 70.
  status.AmountInOutQueue = c.port.transmit.Count() + UnstoredWriteBytes(c.port);
  // Clearing after the copy reports each error once, to the first query after it.
  c.port.errors = 0;
  return c.Reply(status);
}

Outcome GetProperties(ControlContext& c) {
  // Value initialisation zeroes every field not set below.
  SERIAL_COMMPROP properties{};
  properties.PacketLength = sizeof(SERIAL_COMMPROP);
  properties.PacketVersion = 2;
  properties.ServiceMask = SERIAL_SP_SERIALCOMM;
  properties.MaxBaud = SERIAL_BAUD_USER;
  properties.ProvSubType = SERIAL_SP_RS232;
  properties.ProvCapabilities = 0xFF;
  properties.SettableParams = 0x7F;
  properties.SettableBaud = 0xFFFFFFFF;
  properties.SettableData = 0x000F;
  properties.SettableStopParity = 0x1F07;
  properties.CurrentRxQueue = c.port.receiveSize;
  return c.Reply(properties);
}

Outcome ConfigSize(ControlContext& c) { return c.Reply(ULONG{0}); }

// Fixed counts, but for the received bytes a full receive ring lost.
Outcome GetStats(ControlContext& c) {
  // overrunBytes fills the buffer overrun count; each application open resets it to zero.
  return c.Reply(SERIALPERF_STATS{100, 100, 0, 0, c.port.overrunBytes, 0});
}

}  // namespace

// Each row pairs a control code with the input size its handler reads, the output size it replies
// with, and the handler.
const ControlRow kSerialSettingRows[] = {
    {IOCTL_SERIAL_SET_BAUD_RATE, sizeof(SERIAL_BAUD_RATE), 0, SetBaudRate},
    {IOCTL_SERIAL_SET_LINE_CONTROL, sizeof(SERIAL_LINE_CONTROL), 0, SetLineControl},
    {IOCTL_SERIAL_SET_BREAK_ON, 0, 0, Succeed},
    {IOCTL_SERIAL_SET_BREAK_OFF, 0, 0, Succeed},
    {IOCTL_SERIAL_SET_TIMEOUTS, sizeof(SERIAL_TIMEOUTS), 0, SetTimeouts},
    {IOCTL_SERIAL_GET_TIMEOUTS, 0, sizeof(SERIAL_TIMEOUTS), GetTimeouts},
    {IOCTL_SERIAL_SET_DTR, 0, 0, Succeed},
    {IOCTL_SERIAL_CLR_DTR, 0, 0, Succeed},
    {IOCTL_SERIAL_SET_RTS, 0, 0, Succeed},
    {IOCTL_SERIAL_CLR_RTS, 0, 0, Succeed},
    {IOCTL_SERIAL_GET_BAUD_RATE, 0, sizeof(SERIAL_BAUD_RATE), GetBaudRate},
    {IOCTL_SERIAL_GET_LINE_CONTROL, 0, sizeof(SERIAL_LINE_CONTROL), GetLineControl},
    {IOCTL_SERIAL_GET_CHARS, 0, sizeof(SERIAL_CHARS), GetChars},
    {IOCTL_SERIAL_SET_CHARS, sizeof(SERIAL_CHARS), 0, SetChars},
    {IOCTL_SERIAL_GET_HANDFLOW, 0, sizeof(SERIAL_HANDFLOW), GetHandflow},
    {IOCTL_SERIAL_SET_HANDFLOW, sizeof(SERIAL_HANDFLOW), 0, SetHandflow},
    {IOCTL_SERIAL_GET_MODEMSTATUS, 0, sizeof(ULONG), GetModemStatus},
    {IOCTL_SERIAL_GET_COMMSTATUS, 0, sizeof(SERIAL_STATUS), GetCommStatus},
    {IOCTL_SERIAL_GET_PROPERTIES, 0, sizeof(SERIAL_COMMPROP), GetProperties},
    {IOCTL_SERIAL_CONFIG_SIZE, 0, sizeof(ULONG), ConfigSize},
    {IOCTL_SERIAL_GET_STATS, 0, sizeof(SERIALPERF_STATS), GetStats},
};
const ULONG kSerialSettingRowCount = sizeof kSerialSettingRows / sizeof kSerialSettingRows[0];

}  // namespace qelvcan
