// The state the driver logic keeps for one port device: opens, rings, held
// requests, timers, serial settings and naming flags. The hosted driver
// embeds it in the device extension beside the kernel objects.
#pragma once

#include "common/serial_ioctl.h"
#include "qelvcan/request_queue.h"
#include "qelvcan/ring_buffer.h"
#include "win32/types.h"

namespace qelvcan {

inline constexpr ULONG kInfinite = 0xFFFFFFFF;
inline constexpr ULONG kDefaultQueueSize = 1024;
inline constexpr ULONG kNoSlot = 0xFFFFFFFF;
inline constexpr LONGLONG kNotStarted = -1;

struct PortRecord {
  // Naming (all changed with the naming mutex held; comNumber and the COM
  // table also under the global lock).
  ULONG comNumber = 0;            // set by a successful assignment, kept after removal
  bool linkMade = false;          // "\DosDevices\COMn" exists
  bool registryWritten = false;   // the SERIALCOMM value exists
  ULONG slot = kNoSlot;           // index in the device slot table

  // Opens and data path (global lock).
  bool appOpen = false;           // an application handle is open
  bool channelOpen = false;       // the service channel is open here
  RingBuffer receive;             // present while an application has it open
  RingBuffer transmit;
  RequestQueue readQueue;
  // Held writes, oldest first; each one's Information() is the count of its
  // bytes stored in the transmit ring so far. Either all are paced (stored
  // whole, waiting for their pacing interval) or all wait for room in the
  // ring (the first partly stored, the rest not yet).
  RequestQueue writeQueue;
  LONGLONG writeWaitStart = kNotStarted;  // tick count when the first waiting write began to wait
  ULONG pollRoom = 0;             // bytes the current POLL may take from the transmit ring
  bool outputStopped = false;     // an XOFF came (automatic transmit control): no output until XON
  ULONG errors = 0;               // SERIAL_ERROR_* bits since the last GET_COMMSTATUS
  ULONG overrunBytes = 0;         // received bytes lost to a full receive ring since the open
  Request* waitRequest = nullptr;  // the held IOCTL_SERIAL_WAIT_ON_MASK, if any
  ULONGLONG writeInterval = 0;    // write pacing interval, 100 ns units
  LONGLONG writeStart = 0;        // tick count when the interval began
  ULONG readTimeout = 0;          // effective read timeout, ms (kInfinite: none)
  LONGLONG readStart = 0;         // tick count when the held read was queued
  ULONG receivedBytes = 0;        // pushed since the last open from no handle
  ULONG lineEnd = 0;              // 0 none, 1 last read ended CR, 2 ended "*\r"

  // Serial settings (global lock).
  ULONG baudRate = 0;
  SERIAL_CHARS chars{};
  SERIAL_HANDFLOW handflow{};
  SERIAL_TIMEOUTS timeouts{};
  SERIAL_LINE_CONTROL lineControl{};
  ULONG waitMask = 0;
  ULONG receiveSize = kDefaultQueueSize;
  ULONG transmitSize = kDefaultQueueSize;

  bool AnyOpen() const { return appOpen || channelOpen; }
};

}  // namespace qelvcan
