// Private request protocol of the qelvcan service channel: the request codes
// the bridge and the removal tool send to a port device, the driver's
// signature, and the port data record that carries bytes in both directions.
#pragma once

#include <cstddef>
#include <cstring>

#include "win32/types.h"

// Device I/O control codes: device type FILE_DEVICE_UNKNOWN (0x22),
// buffered transfer, any access.
inline constexpr ULONG IOCTL_QELVCAN_ASSIGN_COM = 0x222008;
inline constexpr ULONG IOCTL_QELVCAN_REMOVE_ALL_COM = 0x22200C;
inline constexpr ULONG IOCTL_QELVCAN_GET_DEVICE_COUNT = 0x222010;
inline constexpr ULONG IOCTL_QELVCAN_GET_SIGNATURE = 0x222020;
inline constexpr ULONG IOCTL_QELVCAN_LIST_COM = 0x222024;
// POLL's input is optional: a room table of one ULONG per COM number from
// COM1 on, the most bytes POLL may take from that port's transmit ring this
// time (the room the bridge has for them). A port past the table's end, or
// with QELVCAN_POLL_NO_LIMIT, gives all it holds. Bytes not taken stay in the
// ring, in order, for a later POLL.
inline constexpr ULONG IOCTL_QELVCAN_POLL = 0x222080;
inline constexpr ULONG QELVCAN_POLL_NO_LIMIT = 0xFFFFFFFF;
inline constexpr ULONG IOCTL_QELVCAN_PUSH_RX = 0x222084;
inline constexpr ULONG IOCTL_QELVCAN_GET_LINE_CONTROL = 0x222088;
// Held by the driver while it has nothing for the bridge's port thread (no
// byte in any transmit ring, no paced write or timed read pending); it
// completes once an application opens, writes or starts a request with a
// deadline, or at once when there is such work already. A POLL, a newer wait
// or the clean-up of the channel it came on ends it too. Input: a room table
// as POLL's; output: when it ends at once or by a write, the transmit data
// of every port as POLL collects it (within those rooms), else nothing. The
// timers and the refill of the transmit rings stay with POLL. Answered at
// once, it ends with QELVCAN_STATUS_WORK_WAITING instead of STATUS_SUCCESS,
// so that a caller to whom every answer comes later (a machine's client)
// still knows that the driver did not hold it and keeps its POLL cycle.
inline constexpr ULONG IOCTL_QELVCAN_WAIT_WORK = 0x22208C;
// A success status of the driver's own (customer bit set, severity success).
inline constexpr ULONG QELVCAN_STATUS_WORK_WAITING = 0x20000001;

// The answer to IOCTL_QELVCAN_GET_SIGNATURE (bytes "1SC%"): tells a port
// device of qelvcan from any other COM port.
inline constexpr ULONG QELVCAN_SIGNATURE = 0x25435331;

// COM numbers the driver's tables hold: 1..QELVCAN_MAX_COM.
inline constexpr ULONG QELVCAN_MAX_COM = 2048;

// Port data record, packed back to back, little-endian, no alignment:
//   offset 0  USHORT  COM number (1..2048)
//   offset 2  ULONG   data length L
//   offset 6  L bytes of data
// Example: COM 5 carrying "hi" is 05 00 02 00 00 00 68 69 (8 bytes).
#pragma pack(push, 1)
struct QELVCAN_PORT_DATA {
  USHORT ComNumber;
  ULONG Length;
};
#pragma pack(pop)

inline constexpr ULONG QELVCAN_PORT_DATA_HEADER = 6;
static_assert(sizeof(QELVCAN_PORT_DATA) == QELVCAN_PORT_DATA_HEADER);
static_assert(offsetof(QELVCAN_PORT_DATA, ComNumber) == 0);
static_assert(offsetof(QELVCAN_PORT_DATA, Length) == 2);

// Writes a record header at `at` (which need not be aligned).
inline void WritePortDataHeader(UCHAR* at, USHORT comNumber, ULONG length) {
  const QELVCAN_PORT_DATA header{comNumber, length};
  std::memcpy(at, &header, sizeof header);
}

// Reads a record header from `at` (which need not be aligned).
inline QELVCAN_PORT_DATA ReadPortDataHeader(const UCHAR* at) {
  QELVCAN_PORT_DATA header;
  std::memcpy(&header, at, sizeof header);
  return header;
}

// Calls visit(com, data, length) for each port data record of
// records[0..size), in order. A record whose header or data would run past
// size ends the walk; the records before it are visited.
template <typename Visit>
void ForEachPortRecord(const UCHAR* records, ULONG size, Visit visit) {
  ULONG offset = 0;
  while (size - offset >= QELVCAN_PORT_DATA_HEADER) {
    const QELVCAN_PORT_DATA header = ReadPortDataHeader(records + offset);
    const ULONG dataAt = offset + QELVCAN_PORT_DATA_HEADER;
    if (header.Length > size - dataAt) {
      return;
    }
    visit(header.ComNumber, records + dataAt, header.Length);
    offset = dataAt + header.Length;
  }
}
