// A monitor node on a virtual CAN bus: it sees every frame the other nodes
// put on the bus and can send frames of its own, at the bus's bit rate.
#pragma once

#include <common/can_types.h>
#include <orbalink/virtual_bus.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace roadshow {

class BusMonitor {
 public:
  // Joins the bus of (card index, channel) of the virtual CAN bus type, paced
  // at `bitRate` bits per second.
  BusMonitor(DWORD devIndex, DWORD canIndex, unsigned bitRate);

  // The next frame on the bus, or none within `patience`.
  std::optional<CANFrame> NextFrame(std::chrono::milliseconds patience);
  // Puts one standard data frame with up to 8 bytes on the bus; whether the
  // bus took it.
  bool Send(ULONG id, const std::string& bytes);

 private:
  std::shared_ptr<orbalink::BusNode> node_;
};

// The data bytes of a frame.
std::string FrameBytes(const CANFrame& frame);
// When the frame ended on the bus: its receive time stamp (units of 100 us
// of the steady clock, 32 bits) placed next to now.
std::chrono::steady_clock::time_point EndOnBus(const CANFrame& frame);
// "id 5, length 5, data 68 65 6C 6C 6F \"hello\"".
std::string DescribeFrame(const CANFrame& frame);

}  // namespace roadshow
