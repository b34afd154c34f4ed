// Virtual CAN buses of the machine. A bus has any number of nodes; a frame
// one node transmits reaches every other node (and on an echo bus the
// sender itself). When pacing is on, each frame occupies the bus for its
// bit time at the bus's rate, one frame after the other, and reaches the
// receivers when it ends; a node's transmit queue holds its frames that
// have not yet ended. The bus's rate is that of the paced node longest on
// it, so a node that joins later at another rate cannot slow the bus for
// the others, and its rate is gone with it.
//
// The buses are the machine's: on the shared machine the machine server
// hosts them and a node of this process joins the server's bus, so nodes
// of every process meet; on a private machine (and inside the server) they
// live in the process.
#pragma once

#include <orbalink/clock.h>

#include <common/can_types.h>
#include <win32/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace orbalink {

class BusNode;
class RxQueue;

class Bus {
 public:
  // The card indices and channels of the machine's buses.
  static constexpr DWORD kCards = 8;
  static constexpr DWORD kChannels = 4;
  static bool IsMachineBus(DWORD devIndex, DWORD canIndex) {
    return devIndex < kCards && canIndex < kChannels;
  }

  // The machine's bus of (card index, channel), shared by every node of
  // the machine; created on first use, gone when its last node is.
  static std::shared_ptr<Bus> Shared(DWORD devIndex, DWORD canIndex);
  // A bus of its own on which every frame also comes back to its sender.
  static std::shared_ptr<Bus> Echo();

  explicit Bus(bool echo) : echo_(echo) {}

 private:
  friend class BusNode;
  struct MachineBus {
    DWORD devIndex;
    DWORD canIndex;
  };
  // A bus the machine server hosts: its nodes join it through the server.
  explicit Bus(MachineBus where) : echo_(false), machine_(true), where_(where) {}

  // The bus's bit time: that of the first paced node in nodes_ (zero
  // without one).
  void RepaceLocked();

  std::mutex lock_;                 // guards everything below and the nodes' queues of sent frames
  Clock::time_point busyUntil_{};   // end of the last frame put on the bus
  std::chrono::nanoseconds pace_{};
  std::vector<BusNode*> nodes_;     // in the order they joined
  const bool echo_;
  const bool machine_ = false;
  const MachineBus where_{};
};

class BusNode {
 public:
  static constexpr std::size_t kTxQueueFrames = 64;

  // Joins bus; bitTime is the length of one bit at the node's rate, the
  // bus's rate when the node is the first paced one on it.
  static std::shared_ptr<BusNode> Join(std::shared_ptr<Bus> bus,
                                       std::chrono::nanoseconds bitTime, bool paced);
  ~BusNode();
  BusNode(const BusNode&) = delete;
  BusNode& operator=(const BusNode&) = delete;

  // Any thread. Accepts frames while they are valid and fit the transmit
  // queue; returns how many. 0 once the node has left.
  LONG Transmit(const CANFrame* frames, ULONG count);
  // After Transmit took fewer frames than it was given: sleeps until the
  // transmit queue has room again (its oldest frame has ended), so that a
  // sender waits once instead of polling; 100 us when the refusal had
  // another cause, or the queue is another process's.
  void WaitForRoom();
  LONG ReceiveNum();
  LONG Receive(CANFrame* frames, ULONG max, INT waitMs);
  // For a node that hands its frames on to another process, which waits
  // for their arrival itself: takes up to max frames as soon as they are
  // on the bus, with their arrival times, waiting until there is one.
  // Returns 0 once the node has left.
  LONG Relay(CANFrame* frames, Clock::time_point* arrivals, ULONG max);
  // Leaves the bus and wakes readers; idempotent.
  void Leave();
  // Frames dropped because the receive queue was full.
  unsigned long long Dropped();

 private:
  friend class Bus;
  class MachineLink;

  BusNode(std::shared_ptr<Bus> bus, std::chrono::nanoseconds bitTime, bool paced);
  LONG TransmitToMachine(const CANFrame* frames, ULONG count);

  std::shared_ptr<Bus> bus_;
  std::shared_ptr<RxQueue> rx_;
  const std::chrono::nanoseconds bitTime_;
  const bool paced_;
  // Guarded by bus_->lock_:
  std::deque<Clock::time_point> sending_;  // end times of own frames not yet ended
  bool joined_ = false;
  // On a machine bus: the node's handle in the server (0 once left).
  unsigned long long machineNode_ = 0;
};

}  // namespace orbalink
