// Virtual CAN buses inside the machine (the process). A bus has any number of
// nodes; a frame one node transmits reaches every other node (and on an echo
// bus the sender itself). When pacing is on, each frame occupies the bus for
// its bit time at the sender's rate, one frame after the other, and reaches
// the receivers when it ends; a node's transmit queue holds its frames that
// have not yet ended.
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
  // The bus of (card index, channel) shared by every node of the process;
  // created on first use, gone when its last node is.
  static std::shared_ptr<Bus> Shared(DWORD devIndex, DWORD canIndex);
  // A bus of its own on which every frame also comes back to its sender.
  static std::shared_ptr<Bus> Echo();

  explicit Bus(bool echo) : echo_(echo) {}

 private:
  friend class BusNode;

  std::mutex lock_;                 // guards everything below and the nodes' queues of sent frames
  Clock::time_point busyUntil_{};   // end of the last frame put on the bus
  std::vector<BusNode*> nodes_;
  const bool echo_;
};

class BusNode {
 public:
  static constexpr std::size_t kTxQueueFrames = 64;

  // Joins bus; bitTime is the length of one bit at the node's rate, used
  // only when paced.
  static std::shared_ptr<BusNode> Join(std::shared_ptr<Bus> bus,
                                       std::chrono::nanoseconds bitTime, bool paced);
  ~BusNode();
  BusNode(const BusNode&) = delete;
  BusNode& operator=(const BusNode&) = delete;

  // Any thread. Accepts frames while they are valid and fit the transmit
  // queue; returns how many. 0 once the node has left.
  LONG Transmit(const CANFrame* frames, ULONG count);
  LONG ReceiveNum();
  LONG Receive(CANFrame* frames, ULONG max, INT waitMs);
  // Leaves the bus and wakes readers; idempotent.
  void Leave();
  // Frames dropped because the receive queue was full.
  unsigned long long Dropped();

 private:
  BusNode(std::shared_ptr<Bus> bus, std::chrono::nanoseconds bitTime, bool paced);

  std::shared_ptr<Bus> bus_;
  std::unique_ptr<RxQueue> rx_;
  const std::chrono::nanoseconds bitTime_;
  const bool paced_;
  // Guarded by bus_->lock_:
  std::deque<Clock::time_point> sending_;  // end times of own frames not yet ended
  bool joined_ = false;
};

}  // namespace orbalink
