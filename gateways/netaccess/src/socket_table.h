// The lines of Linux's socket tables /proc/net/tcp and /proc/net/tcp6:
//   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ...
//    0: 0100007F:55D5 0100007F:9C4A 01 00000000:00000000 00:00000000 00000000  1000 ...
// An address is the 4 (IPv4) or 16 (IPv6) bytes of the socket address as
// 32-bit words, each printed in hexadecimal as the computer's own byte order
// holds it; the port is in hexadecimal.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "endpoint.h"

namespace netaccess {

struct SocketLine {
  Endpoint local;
  Endpoint remote;
  uid_t uid = 0;
};

// One line of a table; nothing for the heading and for lines that do not parse.
std::optional<SocketLine> ParseSocketLine(std::string_view line);

}  // namespace netaccess
