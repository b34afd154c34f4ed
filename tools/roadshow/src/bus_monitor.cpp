// Monitor node of the show on a virtual CAN bus.
#include "bus_monitor.h"

#include "show_log.h"

#include <algorithm>

namespace roadshow {

// The bit time comes from the rate: 1 000 000 bits/s gives 1000 ns. bitRate must be nonzero.
BusMonitor::BusMonitor(DWORD devIndex, DWORD canIndex, unsigned bitRate)
    : node_(orbalink::BusNode::Join(orbalink::Bus::Shared(devIndex, canIndex),
                                    std::chrono::nanoseconds(1'000'000'000 / bitRate), true)) {}

std::optional<CANFrame> BusMonitor::NextFrame(std::chrono::milliseconds patience) {
  CANFrame frame{};
  // Asks for one frame, waiting up to patience; any count other than 1 means no frame.
  if (node_->Receive(&frame, 1, static_cast<INT>(patience.count())) != 1) {
    return std::nullopt;
  }
  return frame;
}

bool BusMonitor::Send(ULONG id, const std::string& bytes) {
  CANFrame frame{};
  frame.id = id;
  // Bytes beyond sizeof frame.data are dropped, so a longer string sends only its leading part.
  frame.length = static_cast<BYTE>(std::min<size_t>(bytes.size(), sizeof frame.data));
  std::copy_n(bytes.data(), frame.length, frame.data);
  return node_->Transmit(&frame, 1) == 1;
}

std::string FrameBytes(const CANFrame& frame) {
  // The length field is clamped to the data array, so a larger value never reads past it.
  const size_t length = std::min<size_t>(frame.length, sizeof frame.data);
  return std::string(reinterpret_cast<const char*>(frame.data), length);
}

std::chrono::steady_clock::time_point EndOnBus(const CANFrame& frame) {
  using Units = std::chrono::duration<long long, std::ratio<1, 10'000>>;
  const long long now =
      std::chrono::duration_cast<Units>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // The age is the unsigned 32-bit difference, which survives the stamp's wrap: with now's low
  // bits at 5 and a stamp of 0xFFFFFFFE, the age is 7 units (0.7 ms).
  const auto age = static_cast<ULONG>(static_cast<ULONG>(now) - frame.timestamp);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(now - age)));
}

std::string DescribeFrame(const CANFrame& frame) {
  const std::string bytes = FrameBytes(frame);
  std::string text = "id " + std::to_string(frame.id) + (frame.extended ? " (extended)" : "") +
                     (frame.remote ? " (remote)" : "") + ", length " +
                     std::to_string(frame.length) + ", data " + HexBytes(bytes) + " " +
                     Quoted(bytes);
  return text;
}

}  // namespace roadshow
