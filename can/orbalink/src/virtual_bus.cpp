// Virtual CAN buses and their nodes (see orbalink/virtual_bus.h).
#include <orbalink/virtual_bus.h>

#include <orbalink/bit_timing.h>
#include "frame_check.h"
#include "rx_queue.h"

#include <orbalink/machine_frames.h>

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

namespace orbalink {
namespace {

// Receive timestamp: arrival time in units of 100 microseconds.
ULONG TimestampOf(Clock::time_point arrival) {
  const auto units = std::chrono::duration_cast<std::chrono::microseconds>(
                         arrival.time_since_epoch()).count() / 100;
  return static_cast<ULONG>(units);
}

}  // namespace

// Takes a machine bus node's frames from the connection's reader thread
// into the node's receive queue, each visible once it has arrived.
class BusNode::MachineLink final : public win32::MachineBusReceiver {
 public:
  explicit MachineLink(std::shared_ptr<RxQueue> rx) : rx_(std::move(rx)) {}

  void OnFrames(const win32::MachineBusFrame* frames, ULONG count, ULONG dropped) override {
    rx_->AddDropped(dropped);
    for (ULONG i = 0; i < count; ++i) {
      rx_->Push(FromMachineFrame(frames[i]), ArrivalOf(frames[i]));
    }
  }
  // The bus went with the machine: the node hears nothing more, as on a
  // silent bus, and its transmissions are refused.
  void OnLost() override {}

 private:
  const std::shared_ptr<RxQueue> rx_;
};

std::shared_ptr<Bus> Bus::Shared(DWORD devIndex, DWORD canIndex) {
  if (!win32::MachineIsPrivate()) {
    return std::shared_ptr<Bus>(new Bus(MachineBus{devIndex, canIndex}));
  }
  // Never destroyed: buses are joined and left until the process's last
  // library unloads. A bus leaves it with its last node.
  using Key = std::pair<DWORD, DWORD>;
  struct Registry {
    std::mutex lock;
    std::map<Key, std::weak_ptr<Bus>> buses;
  };
  static auto* registry = new Registry;
  std::lock_guard guard(registry->lock);
  const Key key{devIndex, canIndex};
  auto& slot = registry->buses[key];
  auto bus = slot.lock();
  if (!bus) {
    bus = std::shared_ptr<Bus>(new Bus(false), [key](Bus* gone) {
      {
        std::lock_guard erase_guard(registry->lock);
        // A bus made anew for the key meanwhile keeps its entry.
        if (const auto it = registry->buses.find(key);
            it != registry->buses.end() && it->second.expired()) {
          registry->buses.erase(it);
        }
      }
      delete gone;
    });
    slot = bus;
  }
  return bus;
}

void Bus::RepaceLocked() {
  const auto paced = std::find_if(nodes_.begin(), nodes_.end(),
                                  [](const BusNode* node) { return node->paced_; });
  pace_ = paced == nodes_.end() ? std::chrono::nanoseconds{} : (*paced)->bitTime_;
}

std::shared_ptr<Bus> Bus::Echo() { return std::make_shared<Bus>(true); }

BusNode::BusNode(std::shared_ptr<Bus> bus, std::chrono::nanoseconds bitTime, bool paced)
    : bus_(std::move(bus)), rx_(std::make_shared<RxQueue>()), bitTime_(bitTime), paced_(paced) {}

std::shared_ptr<BusNode> BusNode::Join(std::shared_ptr<Bus> bus, std::chrono::nanoseconds bitTime,
                                       bool paced) {
  std::shared_ptr<BusNode> node(new BusNode(std::move(bus), bitTime, paced));
  Bus& joined = *node->bus_;
  std::lock_guard guard(joined.lock_);
  if (joined.machine_) {
    // A node the machine cannot take has left from the start.
    node->machineNode_ = win32::MachineBusJoin(
        joined.where_.devIndex, joined.where_.canIndex,
        static_cast<ULONGLONG>(bitTime.count()), paced, std::make_shared<MachineLink>(node->rx_));
    node->joined_ = node->machineNode_ != 0;
    return node;
  }
  joined.nodes_.push_back(node.get());
  joined.RepaceLocked();
  node->joined_ = true;
  return node;
}

BusNode::~BusNode() { Leave(); }

void BusNode::Leave() {
  {
    std::lock_guard guard(bus_->lock_);
    if (machineNode_ != 0) {
      win32::MachineBusLeave(machineNode_);
      machineNode_ = 0;
    } else if (joined_) {
      auto& nodes = bus_->nodes_;
      nodes.erase(std::remove(nodes.begin(), nodes.end(), this), nodes.end());
      bus_->RepaceLocked();
    }
    joined_ = false;
  }
  rx_->Close();
}

LONG BusNode::TransmitToMachine(const CANFrame* frames, ULONG count) {
  // Converted a batch at a time on the stack: a node's transmissions
  // allocate nothing.
  constexpr ULONG kBatch = 64;
  win32::MachineBusFrame wire[kBatch];
  ULONG accepted = 0;
  while (accepted < count) {
    const ULONG batch = std::min(count - accepted, kBatch);
    for (ULONG i = 0; i < batch; ++i) {
      wire[i] = ToMachineFrame(frames[accepted + i]);
    }
    const LONG taken = win32::MachineBusTransmit(machineNode_, wire, batch);
    accepted += static_cast<ULONG>(std::max<LONG>(taken, 0));
    if (taken < static_cast<LONG>(batch)) {
      break;
    }
  }
  return static_cast<LONG>(accepted);
}

void BusNode::WaitForRoom() {
  Clock::duration wait = std::chrono::microseconds(100);
  {
    std::lock_guard guard(bus_->lock_);
    if (!bus_->machine_ && sending_.size() >= kTxQueueFrames && sending_.front() > Now()) {
      wait = std::min<Clock::duration>(sending_.front() - Now(), std::chrono::milliseconds(10));
    }
  }
  std::this_thread::sleep_for(wait);
}

LONG BusNode::Transmit(const CANFrame* frames, ULONG count) {
  std::lock_guard guard(bus_->lock_);
  if (!joined_) {
    return 0;
  }
  if (bus_->machine_) {
    return TransmitToMachine(frames, count);
  }
  const auto now = Now();
  while (!sending_.empty() && sending_.front() <= now) {
    sending_.pop_front();
  }
  LONG accepted = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (!IsValidFrame(frames[i]) || sending_.size() >= kTxQueueFrames) {
      break;
    }
    auto arrival = now;
    if (paced_) {
      arrival = std::max(now, bus_->busyUntil_) + bus_->pace_ * FrameBits(frames[i]);
      bus_->busyUntil_ = arrival;
      sending_.push_back(arrival);
    }
    CANFrame delivered = frames[i];
    delivered.timestamp = TimestampOf(arrival);
    delivered.time_valid = 1;
    for (BusNode* node : bus_->nodes_) {
      if (node != this || bus_->echo_) {
        node->rx_->Push(delivered, arrival);
      }
    }
    ++accepted;
  }
  return accepted;
}

LONG BusNode::ReceiveNum() { return rx_->Count(); }

LONG BusNode::Receive(CANFrame* frames, ULONG max, INT waitMs) {
  return rx_->Take(frames, max, waitMs);
}

LONG BusNode::Relay(CANFrame* frames, Clock::time_point* arrivals, ULONG max) {
  return rx_->TakeEarly(frames, arrivals, max);
}

unsigned long long BusNode::Dropped() { return rx_->Dropped(); }

}  // namespace orbalink
