// Texts of a traced frame as the trace shows them.
#pragma once

#include <orbalink/frame_tap.h>

#include <cstdint>
#include <string>

namespace name_traffic {

// "005" for a standard identifier, "1234ABCD" for an extended one.
std::string IdText(const orbalink::tap::Entry& entry);
// The data bytes in hex separated by spaces ("48 65 6C"); empty for a remote frame.
std::string DataHex(const orbalink::tap::Entry& entry);
// The data bytes as text, '.' for each byte that is not printable ASCII.
std::string DataText(const orbalink::tap::Entry& entry);
// Seconds with microseconds: "12.000345" (relative to originUs when given
// as the origin), e.g. for the time column.
std::string TimeText(std::int64_t timeUs, std::int64_t originUs = 0);

}  // namespace name_traffic
