// Frame conversion, error frames and bit rate comparison of the SocketCAN
// device type (see socketcan_frames.h).
#include "socketcan_frames.h"

#include <orbalink/bit_timing.h>

#include <linux/can/error.h>

#include <algorithm>
#include <cstring>

namespace orbalink {

// The identifier is masked to 29 bits with CAN_EFF_FLAG added for an extended frame, or to 11 bits
// otherwise, so stray high bits in id never reach the kernel's flag bits; a standard id of 0x1234,
// for example, goes out as 0x234.
can_frame ToSocketFrame(const CANFrame& frame) {
  can_frame out{};
  out.can_id = frame.extended ? (frame.id & CAN_EFF_MASK) | CAN_EFF_FLAG : frame.id & CAN_SFF_MASK;
  if (frame.remote) {
    out.can_id |= CAN_RTR_FLAG;
  }
  // The length is clamped to CAN_MAX_DLEN so the copy below never reads past data. A remote frame
  // keeps its length code, but its data stays zero from the value-initialisation.
  out.can_dlc = std::min<BYTE>(frame.length, CAN_MAX_DLEN);
  if (!frame.remote) {
    std::memcpy(out.data, frame.data, out.can_dlc);
  }
  return out;
}

std::optional<CANFrame> FromSocketFrame(const can_frame& frame) {
  // Error frames are refused here because their can_id carries class bits, not an identifier. The
  // reader passes them to ApplyErrorFrame instead.
  if ((frame.can_id & CAN_ERR_FLAG) != 0 || frame.can_dlc > CAN_MAX_DLEN) {
    return std::nullopt;
  }
  CANFrame out{};
  out.extended = (frame.can_id & CAN_EFF_FLAG) != 0 ? 1 : 0;
  out.remote = (frame.can_id & CAN_RTR_FLAG) != 0 ? 1 : 0;
  // Masking drops the EFF, RTR and ERR flag bits, so id holds only the identifier.
  out.id = frame.can_id & (out.extended ? CAN_EFF_MASK : CAN_SFF_MASK);
  out.length = frame.can_dlc;
  if (!out.remote) {
    std::memcpy(out.data, frame.data, frame.can_dlc);
  }
  return out;
}

ErrorInfo ApplyErrorFrame(ErrorInfo info, const can_frame& frame) {
  const std::uint32_t errorClass = frame.can_id & CAN_ERR_MASK;
  ++info.errorFrames;
  info.lastClass = errorClass;
  // The checks run in this order, controller status, then restart, then bus-off, so bus-off wins
  // when one frame carries several classes. info arrives by value, so the caller must store the
  // result.
  if ((errorClass & CAN_ERR_CRTL) != 0) {
    const std::uint8_t status = frame.data[1];
    if ((status & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)) != 0) {
      info.state = BusState::kPassive;
    } else if ((status & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)) != 0) {
      info.state = BusState::kWarning;
    } else if (status == CAN_ERR_CRTL_ACTIVE) {
      info.state = BusState::kActive;
    }
  }
  if ((errorClass & CAN_ERR_RESTARTED) != 0) {
    info.state = BusState::kActive;
  }
  if ((errorClass & CAN_ERR_BUSOFF) != 0) {
    info.state = BusState::kBusOff;
  }
  if ((errorClass & CAN_ERR_CNT) != 0) {
    info.txErrors = frame.data[6];
    info.rxErrors = frame.data[7];
  }
  return info;
}

const char* BusStateName(BusState state) {
  switch (state) {
    case BusState::kActive: return "error active";
    case BusState::kWarning: return "error warning";
    case BusState::kPassive: return "error passive";
    case BusState::kBusOff: return "bus-off";
  }
  return "";
}

std::uint32_t TimingBitrate(BYTE timing0, BYTE timing1) {
  // This turns nanoseconds per bit into bits per second: a BitTime of 2000 ns gives 1000000000 /
  // 2000 = 500000 bit/s.
  return static_cast<std::uint32_t>(1000000000LL / BitTime(timing0, timing1).count());
}

std::optional<std::string> BitrateMismatch(const std::string& interface, std::uint32_t wanted,
                                           std::uint32_t actual) {
  // An actual rate of 0 means the rate is unknown, so no mismatch is reported.
  if (actual == 0 || actual == wanted) {
    return std::nullopt;
  }
  return interface + " runs at " + std::to_string(actual) + " bit/s, the service asks for " +
         std::to_string(wanted) + " bit/s; this program may not set an interface's bit rate: " +
         "the administrator sets it (ip link set " + interface + " type can bitrate " +
         std::to_string(wanted) + ")";
}

}  // namespace orbalink
