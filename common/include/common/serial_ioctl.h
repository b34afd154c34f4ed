// The standard serial device interface that qelvcan's port devices answer:
// request codes (device type FILE_DEVICE_SERIAL_PORT 0x1B, buffered), the
// SERIAL_* records with their exact layouts, and the EV_* wait-mask events.
#pragma once

#include <cstddef>

#include "win32/types.h"

// Each code is (0x1B << 16) | (function << 2), with transfer method and access both 0; for example
// 0x1B0004 is function 1 and 0x1B008C is function 35.
inline constexpr ULONG IOCTL_SERIAL_SET_BAUD_RATE = 0x1B0004;
inline constexpr ULONG IOCTL_SERIAL_SET_QUEUE_SIZE = 0x1B0008;
inline constexpr ULONG IOCTL_SERIAL_SET_LINE_CONTROL = 0x1B000C;
inline constexpr ULONG IOCTL_SERIAL_SET_BREAK_ON = 0x1B0010;
inline constexpr ULONG IOCTL_SERIAL_SET_BREAK_OFF = 0x1B0014;
inline constexpr ULONG IOCTL_SERIAL_IMMEDIATE_CHAR = 0x1B0018;
inline constexpr ULONG IOCTL_SERIAL_SET_TIMEOUTS = 0x1B001C;
inline constexpr ULONG IOCTL_SERIAL_GET_TIMEOUTS = 0x1B0020;
inline constexpr ULONG IOCTL_SERIAL_SET_DTR = 0x1B0024;
inline constexpr ULONG IOCTL_SERIAL_CLR_DTR = 0x1B0028;
inline constexpr ULONG IOCTL_SERIAL_RESET_DEVICE = 0x1B002C;
inline constexpr ULONG IOCTL_SERIAL_SET_RTS = 0x1B0030;
inline constexpr ULONG IOCTL_SERIAL_CLR_RTS = 0x1B0034;
inline constexpr ULONG IOCTL_SERIAL_SET_XOFF = 0x1B0038;
inline constexpr ULONG IOCTL_SERIAL_SET_XON = 0x1B003C;
inline constexpr ULONG IOCTL_SERIAL_GET_WAIT_MASK = 0x1B0040;
inline constexpr ULONG IOCTL_SERIAL_SET_WAIT_MASK = 0x1B0044;
inline constexpr ULONG IOCTL_SERIAL_WAIT_ON_MASK = 0x1B0048;
inline constexpr ULONG IOCTL_SERIAL_PURGE = 0x1B004C;
inline constexpr ULONG IOCTL_SERIAL_GET_BAUD_RATE = 0x1B0050;
inline constexpr ULONG IOCTL_SERIAL_GET_LINE_CONTROL = 0x1B0054;
inline constexpr ULONG IOCTL_SERIAL_GET_CHARS = 0x1B0058;
inline constexpr ULONG IOCTL_SERIAL_SET_CHARS = 0x1B005C;
inline constexpr ULONG IOCTL_SERIAL_GET_HANDFLOW = 0x1B0060;
inline constexpr ULONG IOCTL_SERIAL_SET_HANDFLOW = 0x1B0064;
inline constexpr ULONG IOCTL_SERIAL_GET_MODEMSTATUS = 0x1B0068;
inline constexpr ULONG IOCTL_SERIAL_GET_COMMSTATUS = 0x1B006C;
inline constexpr ULONG IOCTL_SERIAL_GET_PROPERTIES = 0x1B0074;
inline constexpr ULONG IOCTL_SERIAL_CONFIG_SIZE = 0x1B0080;
inline constexpr ULONG IOCTL_SERIAL_GET_STATS = 0x1B008C;

// SERIAL_HANDFLOW bits: ControlHandShake, then FlowReplace.
inline constexpr ULONG SERIAL_DTR_CONTROL = 0x01;
inline constexpr ULONG SERIAL_DTR_HANDSHAKE = 0x02;
// The two DTR bits form one field: ControlHandShake & 0x03 picks it out, as SERIAL_RTS_MASK (0xC0)
// picks the two RTS bits out of FlowReplace.
inline constexpr ULONG SERIAL_DTR_MASK = 0x03;
inline constexpr ULONG SERIAL_CTS_HANDSHAKE = 0x08;
inline constexpr ULONG SERIAL_DSR_HANDSHAKE = 0x10;
inline constexpr ULONG SERIAL_DCD_HANDSHAKE = 0x20;
// Same value as SERIAL_RTS_CONTROL, but it belongs to ControlHandShake and not to FlowReplace, so
// the two never share a word.
inline constexpr ULONG SERIAL_DSR_SENSITIVITY = 0x40;
// Covers every bit of the low 31 that the ControlHandShake flags above leave free (0x7FFFFF84 |
// 0x7B = 0x7FFFFFFF), so a ControlHandShake ANDed with it gives nonzero only for an unlisted flag.
inline constexpr ULONG SERIAL_CONTROL_INVALID = 0x7FFFFF84;
// FlowReplace bits start here; 0x01 and 0x02 repeat the values of the DTR bits above, in the other
// field.
inline constexpr ULONG SERIAL_AUTO_TRANSMIT = 0x01;
inline constexpr ULONG SERIAL_AUTO_RECEIVE = 0x02;
inline constexpr ULONG SERIAL_RTS_CONTROL = 0x40;
inline constexpr ULONG SERIAL_RTS_HANDSHAKE = 0x80;
inline constexpr ULONG SERIAL_RTS_MASK = 0xC0;
// Leaves clear each FlowReplace bit listed above (0x7FFFFF20 & 0xC3 = 0), so none of them is
// caught by it.
inline constexpr ULONG SERIAL_FLOW_INVALID = 0x7FFFFF20;

// SERIAL_STATUS Errors and HoldReasons bits.
inline constexpr ULONG SERIAL_ERROR_QUEUEOVERRUN = 0x08;
// A HoldReasons bit, whereas SERIAL_ERROR_QUEUEOVERRUN above is an Errors bit.
inline constexpr ULONG SERIAL_TX_WAITING_FOR_XON = 0x02;

// IOCTL_SERIAL_PURGE flags.
inline constexpr ULONG SERIAL_PURGE_TXABORT = 0x1;
// The purge flags combine: 0x1 | 0x4 = 0x5 aborts pending writes and empties the transmit queue in
// one request.
inline constexpr ULONG SERIAL_PURGE_RXABORT = 0x2;
inline constexpr ULONG SERIAL_PURGE_TXCLEAR = 0x4;
inline constexpr ULONG SERIAL_PURGE_RXCLEAR = 0x8;

// Modem status bits.
inline constexpr ULONG SERIAL_CTS_STATE = 0x10;
// Both lines up gives a modem status of 0x10 | 0x20 = 0x30.
inline constexpr ULONG SERIAL_DSR_STATE = 0x20;

// Line control codes.
inline constexpr UCHAR STOP_BITS_1 = 0;
inline constexpr UCHAR STOP_BITS_1_5 = 1;
inline constexpr UCHAR STOP_BITS_2 = 2;
// Parity has its own numbering, 0..4, apart from the stop-bit codes 0..2 above.
inline constexpr UCHAR NO_PARITY = 0;
inline constexpr UCHAR ODD_PARITY = 1;
inline constexpr UCHAR EVEN_PARITY = 2;
inline constexpr UCHAR MARK_PARITY = 3;
inline constexpr UCHAR SPACE_PARITY = 4;

// SERIAL_COMMPROP values.
inline constexpr ULONG SERIAL_SP_SERIALCOMM = 1;
// Equal to SERIAL_SP_SERIALCOMM, but it goes in ProvSubType, while SERIAL_SP_SERIALCOMM goes in
// ServiceMask.
inline constexpr ULONG SERIAL_SP_RS232 = 1;
// A SettableBaud bit saying rates outside the fixed list may be set.
inline constexpr ULONG SERIAL_BAUD_USER = 0x10000000;

// Wait-mask events; a mask with any bit outside EV_VALID_MASK is refused.
inline constexpr ULONG EV_RXCHAR = 0x0001;
inline constexpr ULONG EV_RXFLAG = 0x0002;
inline constexpr ULONG EV_TXEMPTY = 0x0004;
inline constexpr ULONG EV_CTS = 0x0008;
inline constexpr ULONG EV_DSR = 0x0010;
inline constexpr ULONG EV_RLSD = 0x0020;
inline constexpr ULONG EV_BREAK = 0x0040;
inline constexpr ULONG EV_ERR = 0x0080;
inline constexpr ULONG EV_RING = 0x0100;
inline constexpr ULONG EV_PERR = 0x0200;
inline constexpr ULONG EV_RX80FULL = 0x0400;
inline constexpr ULONG EV_EVENT1 = 0x0800;
inline constexpr ULONG EV_EVENT2 = 0x1000;
// The OR of the thirteen events above, 0x0001..0x1000; a mask of 0x2001 is refused because 0x2000
// lies outside it.
inline constexpr ULONG EV_VALID_MASK = 0x1FFF;

struct SERIAL_BAUD_RATE {
  ULONG BaudRate;
};

struct SERIAL_QUEUE_SIZE {
  ULONG InSize;
  ULONG OutSize;
};

// Three single bytes, so the record is 3 bytes with no padding, as the assert below checks.
struct SERIAL_LINE_CONTROL {
  UCHAR StopBits;
  UCHAR Parity;
  UCHAR WordLength;
};

// Five millisecond values; a read's total limit is multiplier × bytes asked + constant, so 10 and
// 100 for 5 bytes give 150 ms.
struct SERIAL_TIMEOUTS {
  ULONG ReadIntervalTimeout;
  ULONG ReadTotalTimeoutMultiplier;
  ULONG ReadTotalTimeoutConstant;
  ULONG WriteTotalTimeoutMultiplier;
  ULONG WriteTotalTimeoutConstant;
};

struct SERIAL_CHARS {
  UCHAR EofChar;
  UCHAR ErrorChar;
  UCHAR BreakChar;
  UCHAR EventChar;
  UCHAR XonChar;
  UCHAR XoffChar;
};

struct SERIAL_HANDFLOW {
  ULONG ControlHandShake;
  ULONG FlowReplace;
  LONG XonLimit;
  LONG XoffLimit;
};

// Four ULONGs fill offsets 0..15, the two BOOLEANs take 16 and 17, and padding to ULONG alignment
// brings the size to 20.
struct SERIAL_STATUS {
  ULONG Errors;
  ULONG HoldReasons;
  ULONG AmountInInQueue;
  ULONG AmountInOutQueue;
  BOOLEAN EofReceived;
  BOOLEAN WaitForImmediate;
};

// ProvChar, a single WCHAR at offset 60, plus padding gives 64 bytes; the asserts below pin the
// offsets where mixed USHORT and ULONG fields could shift.
struct SERIAL_COMMPROP {
  USHORT PacketLength;
  USHORT PacketVersion;
  ULONG ServiceMask;
  ULONG Reserved1;
  ULONG MaxTxQueue;
  ULONG MaxRxQueue;
  ULONG MaxBaud;
  ULONG ProvSubType;
  ULONG ProvCapabilities;
  ULONG SettableParams;
  ULONG SettableBaud;
  USHORT SettableData;
  USHORT SettableStopParity;
  ULONG CurrentTxQueue;
  ULONG CurrentRxQueue;
  ULONG ProvSpec1;
  ULONG ProvSpec2;
  WCHAR ProvChar[1];
};

struct SERIALPERF_STATS {
  ULONG ReceivedCount;
  ULONG TransmittedCount;
  ULONG FrameErrorCount;
  ULONG SerialOverrunErrorCount;
  ULONG BufferOverrunErrorCount;
  ULONG ParityErrorCount;
};

// These pin each record to the sizes and offsets the serial interface fixes, so a change to a
// field type fails at compile time instead of misreading a request's buffer.
static_assert(sizeof(SERIAL_BAUD_RATE) == 4);
static_assert(sizeof(SERIAL_QUEUE_SIZE) == 8);
static_assert(sizeof(SERIAL_LINE_CONTROL) == 3);
static_assert(sizeof(SERIAL_TIMEOUTS) == 20);
static_assert(sizeof(SERIAL_CHARS) == 6);
static_assert(offsetof(SERIAL_CHARS, EventChar) == 3 && offsetof(SERIAL_CHARS, XoffChar) == 5);
static_assert(sizeof(SERIAL_HANDFLOW) == 16);
static_assert(sizeof(SERIAL_STATUS) == 20);
static_assert(offsetof(SERIAL_STATUS, EofReceived) == 16);
static_assert(sizeof(SERIAL_COMMPROP) == 64);
static_assert(offsetof(SERIAL_COMMPROP, MaxBaud) == 20);
static_assert(offsetof(SERIAL_COMMPROP, SettableData) == 40);
static_assert(offsetof(SERIAL_COMMPROP, SettableStopParity) == 42);
static_assert(offsetof(SERIAL_COMMPROP, CurrentRxQueue) == 48);
static_assert(offsetof(SERIAL_COMMPROP, ProvChar) == 60);
static_assert(sizeof(SERIALPERF_STATS) == 24);
