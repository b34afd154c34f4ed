// The machine server's handlers of the bus requests: a client's nodes on
// the machine's virtual CAN buses, and the threads that relay their frames.
#include <chrono>
#include <cstring>
#include <latch>
#include <memory>
#include <system_error>
#include <vector>

#include "substrate/ntstatus.h"
#include <orbalink/machine_frames.h>
#include "session.h"

namespace machine {
namespace {

// Bit times a join may ask for: 1 Gbit/s down to 1 kbit/s.
constexpr ULONGLONG kShortestBit = 1;
constexpr ULONGLONG kLongestBit = 1000000;

}  // namespace

bool Session::On(const bus_join_request& request, ULONG sequence) {
  if (nodes_.contains(request.node) || nodes_.size() >= kMaxBusNodes ||
      request.bit_time < kShortestBit || request.bit_time > kLongestBit || request.paced > 1) {
    return false;
  }
  bus_join_reply reply;
  if (!orbalink::Bus::IsMachineBus(request.device, request.channel)) {
    reply.status = STATUS_INVALID_PARAMETER;  // no such bus; the client may try another
    return Answer(reply, sequence);
  }
  auto link = std::make_unique<BusLink>();
  link->node = orbalink::BusNode::Join(orbalink::Bus::Shared(request.device, request.channel),
                                       std::chrono::nanoseconds(request.bit_time),
                                       request.paced != 0);
  // The relay begins once the join is answered; the node's frames wait in its queue.
  auto answered = std::make_shared<std::latch>(1);
  try {
    link->relay = std::thread([this, number = request.node, node = link->node, answered] {
      answered->wait();
      Relay(number, *node);
    });
  } catch (const std::system_error&) {  // the machine has no thread to spare
    link->node->Leave();
    reply.status = STATUS_INSUFFICIENT_RESOURCES;
    return Answer(reply, sequence);
  }
  reply.status = STATUS_SUCCESS;
  Answer(reply, sequence);
  answered->count_down();
  nodes_.emplace(request.node, std::move(link));
  return true;
}

bool Session::On(const bus_transmit_request& request, ULONG sequence) {
  const auto it = nodes_.find(request.node);
  if (it == nodes_.end() || request.data.size() % sizeof(win32::MachineBusFrame) != 0) {
    return false;
  }
  const size_t count = request.data.size() / sizeof(win32::MachineBusFrame);
  std::vector<CANFrame> frames(count);
  for (size_t i = 0; i < count; ++i) {
    win32::MachineBusFrame wire;
    std::memcpy(&wire, request.data.data() + i * sizeof wire, sizeof wire);
    frames[i] = orbalink::FromMachineFrame(wire);
  }
  bus_transmit_reply reply;
  reply.accepted = it->second->node->Transmit(frames.data(), static_cast<ULONG>(count));
  return Answer(reply, sequence);
}

bool Session::On(const bus_leave_request& request, ULONG) {
  const auto it = nodes_.find(request.node);
  if (it == nodes_.end()) {
    return false;
  }
  Leave(*it->second);
  nodes_.erase(it);
  return true;
}

void Session::Leave(BusLink& link) {
  link.node->Leave();  // ends the relay's wait
  link.relay.join();
}

void Session::Relay(ULONG node_number, orbalink::BusNode& node) {
  CANFrame frames[kMaxBusFrames];
  orbalink::Clock::time_point arrivals[kMaxBusFrames];
  std::vector<win32::MachineBusFrame> wire;
  unsigned long long dropped_before = 0;
  for (;;) {
    const LONG count = node.Relay(frames, arrivals, kMaxBusFrames);
    if (count <= 0) {
      return;
    }
    wire.clear();
    for (LONG i = 0; i < count; ++i) {
      wire.push_back(orbalink::ToMachineFrame(frames[i], arrivals[i]));
    }
    const unsigned long long dropped = node.Dropped();
    bus_frames_event event;
    event.node = node_number;
    event.dropped = static_cast<ULONG>(dropped - dropped_before);
    dropped_before = dropped;
    event.data = std::string_view(reinterpret_cast<const char*>(wire.data()),
                                  wire.size() * sizeof(win32::MachineBusFrame));
    if (!send_(EncodeFrame(event, 0, 0), true)) {
      return;
    }
  }
}

}  // namespace machine
