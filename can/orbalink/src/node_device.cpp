// Devices whose channels are virtual bus nodes (see node_device.h).
#include "node_device.h"

#include <orbalink/bit_timing.h>
#include <orbalink/pacing.h>

namespace orbalink {

// One Channel per channel number, each with a zeroed config and no node until Start.
NodeDevice::NodeDevice(DWORD channelCount) : channels_(channelCount) {}

bool NodeDevice::Open(DWORD devIndex, DWORD) {
  devIndex_ = devIndex;
  return true;
}

void NodeDevice::Close() {
  std::lock_guard guard(lock_);
  for (auto& channel : channels_) {
    if (channel.node) {
      // Callers that got the node from NodeOf before this keep their shared copy alive past the
      // reset.
      channel.node->Leave();
      channel.node.reset();
    }
  }
}

bool NodeDevice::Init(DWORD canIndex, const CANInitConfig& config) {
  std::lock_guard guard(lock_);
  if (canIndex >= channels_.size()) {
    return false;
  }
  channels_[canIndex].config = config;
  return true;
}

bool NodeDevice::Start(DWORD canIndex) {
  std::lock_guard guard(lock_);
  if (canIndex >= channels_.size()) {
    return false;
  }
  auto& channel = channels_[canIndex];
  // Starting an already started channel keeps its node. A later Init changes the bit rate only
  // after Close and another Start, since Close is the only place nodes are dropped.
  if (!channel.node) {
    channel.node = BusNode::Join(BusFor(canIndex),
                                 BitTime(channel.config.Timing0, channel.config.Timing1),
                                 PacingEnabled());
  }
  return true;
}

std::shared_ptr<BusNode> NodeDevice::NodeOf(DWORD canIndex, bool& exists) {
  std::lock_guard guard(lock_);
  exists = canIndex < channels_.size();
  // The node is returned as a copy so the frame calls run outside lock_. A slow Receive then does
  // not block Init or Start of other channels.
  return exists ? channels_[canIndex].node : nullptr;
}

LONG NodeDevice::Transmit(DWORD canIndex, const CANFrame* frames, ULONG count) {
  bool exists = false;
  auto node = NodeOf(canIndex, exists);
  if (!exists) {
    // -1 means a channel number the device does not have. A known channel that is not started
    // gives 0 instead.
    return -1;
  }
  return node ? node->Transmit(frames, count) : 0;
}

LONG NodeDevice::ReceiveNum(DWORD canIndex) {
  bool exists = false;
  auto node = NodeOf(canIndex, exists);
  if (!exists) {
    return -1;
  }
  return node ? node->ReceiveNum() : 0;
}

LONG NodeDevice::Receive(DWORD canIndex, CANFrame* frames, ULONG max, INT waitMs) {
  bool exists = false;
  auto node = NodeOf(canIndex, exists);
  if (!exists) {
    return -1;
  }
  return node ? node->Receive(frames, max, waitMs) : 0;
}

}  // namespace orbalink
