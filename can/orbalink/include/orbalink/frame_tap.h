// The frame tap: every frame a CAN channel of this process sends or
// receives, as seen by whoever watches the process's traffic (the manager's
// trace). One bounded ring per process, many writers (the channels' threads)
// and one reader.
//
// The tap is off until a reader opens it; while off, recording costs the data
// path one relaxed load. Writers never wait: when the ring is full (the
// reader fell behind), the entries that do not fit are counted as missed and
// the reader learns how many; the frames themselves go on as always.
//
// Orbalink records what its VCI_Transmit accepts and what its VCI_Receive
// hands out. A caller that knows more about a frame (the bridge knows which
// port a frame came from or went to) holds a CallerRecords on its thread
// while it calls Orbalink, and records those frames itself with the port.
#pragma once

#include <common/can_types.h>
#include <win32/types.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace orbalink::tap {

enum class Direction : BYTE { kReceive = 0, kTransmit = 1 };

struct Entry {
  LONGLONG timeUs = 0;  // microseconds since 1970-01-01 UTC, taken when recorded
  ULONG id = 0;         // identifier, 11 bits when standard, 29 when extended
  BYTE devType = 0;     // the channel: device type, device index, CAN channel
  BYTE devIndex = 0;
  BYTE canIndex = 0;
  Direction direction = Direction::kReceive;
  BYTE extended = 0;    // 1: 29-bit identifier
  BYTE remote = 0;      // 1: remote frame (length is the requested length)
  BYTE length = 0;      // data bytes, 0..8
  BYTE data[8] = {};
  // The COM number the bridge delivered a received frame to, or took a sent
  // frame from; 0: no port (not delivered, or not the bridge's frame).
  USHORT port = 0;
};

// A tap entry for frame on channel (devType, devIndex, canIndex), stamped
// with the tap's time now; a length above 8 is cut to 8.
Entry MakeEntry(Direction direction, DWORD devType, DWORD devIndex, DWORD canIndex,
                const CANFrame& frame, USHORT port);

// Whether a reader has the tap open: the data path's only check.
bool IsOn();

// Puts entries into the ring, in order; never waits. Entries that do not
// fit are counted as missed. Nothing happens while the tap is off.
void Record(const Entry* entries, std::size_t count);

// Records count frames of one channel and direction, each with port 0; for
// Orbalink's own paths. Does nothing when the tap is off or the calling
// thread holds a CallerRecords.
void RecordFrames(Direction direction, DWORD devType, DWORD devIndex, DWORD canIndex,
                  const CANFrame* frames, std::size_t count);

// While alive, the frames this thread sends or receives through Orbalink are
// left to the thread to record (with MakeEntry and Record). Nestable.
class CallerRecords {
 public:
  CallerRecords();
  ~CallerRecords();
  CallerRecords(const CallerRecords&) = delete;
  CallerRecords& operator=(const CallerRecords&) = delete;
};

// The tap's time source in microseconds since the epoch (the system clock
// unless a test sets one; null restores it).
LONGLONG NowUs();
void SetTimeSourceForTesting(std::function<LONGLONG()> nowUs);

// The single reader of the process. Opening it turns the tap on; closing it
// (destroying the reader) turns it off.
class Reader {
 public:
  static constexpr std::size_t kRingEntries = 65536;

  // The reader, or null when the process already has one open.
  static std::unique_ptr<Reader> Open();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Takes up to max entries, oldest first; returns how many.
  std::size_t Drain(Entry* out, std::size_t max);
  // Entries lost because the ring was full since the last call (or the open).
  unsigned long long TakeMissed();

 private:
  Reader() = default;
};

}  // namespace orbalink::tap
