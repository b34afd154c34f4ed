// One line of a candump log:
//   (1702459200.123456) lv1_0_0 005#48656C6C6F R
// time in seconds with microseconds, the interface, the identifier (3 hex
// digits standard, 8 extended), '#', the data in hex (or "R" and an optional
// length digit for a remote frame), and optionally the direction, "R"
// received or "T" sent (written by us and by python-can).
#pragma once

#include <orbalink/frame_tap.h>

#include <common/can_types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace name_traffic {

struct CandumpFrame {
  std::int64_t timeUs = 0;  // microseconds since the epoch
  std::string interface;
  CANFrame frame{};  // id, extended, remote, length, data
  std::optional<orbalink::tap::Direction> direction;
};

// The line of an entry (without the line end), on its channel's interface name.
std::string FormatCandumpLine(const orbalink::tap::Entry& entry);
std::string FormatCandumpLine(const CandumpFrame& frame);
// A classic CAN frame line; nullopt for anything else (CAN FD "##" lines,
// error frames, malformed text).
std::optional<CandumpFrame> ParseCandumpLine(std::string_view line);

}  // namespace name_traffic
