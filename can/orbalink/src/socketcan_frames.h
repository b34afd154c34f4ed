// The pure parts of the SocketCAN device type: Orbalink frames to and from
// the kernel's struct can_frame, error frames to the channel's error
// information, and the service's bit rate against the interface's.
#pragma once

#include <common/can_types.h>

#include <linux/can.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orbalink {

// The frame for a raw CAN socket: identifier with its extended and remote
// flags, length and data (none for a remote frame beyond its length code).
// The frame must be valid (IsValidFrame).
can_frame ToSocketFrame(const CANFrame& frame);
// The data or remote frame read from a raw socket; none for an error frame
// or a length beyond 8 (a CAN FD frame read by mistake).
std::optional<CANFrame> FromSocketFrame(const can_frame& frame);

enum class BusState { kActive, kWarning, kPassive, kBusOff };

// What the channel knows of its controller's errors.
struct ErrorInfo {
  BusState state = BusState::kActive;
  std::uint32_t lastClass = 0;  // the CAN_ERR_* class bits of the last error frame
  std::uint8_t txErrors = 0;    // the controller's error counters, when reported
  std::uint8_t rxErrors = 0;
  std::uint64_t errorFrames = 0;
  std::uint64_t queueDropped = 0;  // received frames the socket's full queue lost
};

// `info` updated with an error frame (CAN_ERR_FLAG set): bus-off, the
// controller's warning and passive levels and its return to error active,
// a restart after bus-off, the error counters; every error frame is counted.
ErrorInfo ApplyErrorFrame(ErrorInfo info, const can_frame& frame);
// "error active", "error warning", "error passive", "bus-off".
const char* BusStateName(BusState state);

// The bit rate the channel's timing pair asks for, in bit/s.
std::uint32_t TimingBitrate(BYTE timing0, BYTE timing1);
// The line to report when the interface runs at another rate than the
// service asks for; none when they agree or the interface's rate is not
// known (0: a virtual interface has none).
std::optional<std::string> BitrateMismatch(const std::string& interface, std::uint32_t wanted,
                                           std::uint32_t actual);

}  // namespace orbalink
