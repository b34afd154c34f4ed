// The shared machine's virtual CAN buses as a process reaches them: the
// machine server hosts the buses, and a node of this process is a node on
// the server's bus, joined, fed and left through the process's connection
// to the machine. Orbalink's virtual buses use it when the process is on
// the shared machine; on a private machine the buses live in the process.
//
// Frames a node receives are pushed by the server as soon as they are on
// the bus, each with the time it will have fully arrived; the receiver
// holds them until then, so pacing looks the same from every process.
#pragma once

#include <memory>

#include "win32/types.h"

namespace win32 {

// One frame between a process and the machine's buses.
struct MachineBusFrame {
  ULONG id = 0;
  UCHAR remote = 0;
  UCHAR extended = 0;
  UCHAR length = 0;
  UCHAR reserved = 0;
  UCHAR data[8] = {};
  ULONG timestamp = 0;  // receive timestamp (100 microsecond units) given by the bus
  ULONG reserved2 = 0;
  ULONGLONG arrival = 0;  // monotonic clock, nanoseconds: the frame's end on the bus
};
static_assert(sizeof(MachineBusFrame) == 32);

// Where a node's frames go; called on the connection's reader thread.
class MachineBusReceiver {
 public:
  virtual ~MachineBusReceiver() = default;
  // Frames in bus order; `dropped` frames were dropped for this node by the
  // server (the node fell behind) before them.
  virtual void OnFrames(const MachineBusFrame* frames, ULONG count, ULONG dropped) = 0;
  // The machine has gone: no frame comes any more.
  virtual void OnLost() = 0;
};

// Whether this process runs on a private machine (LORVIK_MACHINE=private):
// then its buses are its own.
bool MachineIsPrivate();

// A node handle: nonzero while valid; a handle of a connection that has
// since been lost (the server ended) is refused by the calls below.
using MachineBusNode = ULONGLONG;

// Joins bus (card index, channel) of the shared machine. `bit_time_ns` is the
// node's bit length, used when `paced`. 0 when no machine server answers.
MachineBusNode MachineBusJoin(ULONG device, ULONG channel, ULONGLONG bit_time_ns, bool paced,
                              std::shared_ptr<MachineBusReceiver> receiver);
// Puts frames on the node's bus; returns how many the bus accepted (valid
// frames that fit the node's transmit queue), 0 when the node is gone.
LONG MachineBusTransmit(MachineBusNode node, const MachineBusFrame* frames, ULONG count);
// Leaves the bus; frames already on their way may still reach the receiver.
void MachineBusLeave(MachineBusNode node);

}  // namespace win32
