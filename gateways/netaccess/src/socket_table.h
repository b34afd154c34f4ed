// The lines of Linux's socket tables /proc/net/tcp and /proc/net/tcp6:
//   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ...
//    0: 0100007F:55D5 0100007F:9C4A 01 00000000:00000000 00:00000000 00000000  1000 0 4711 ...
// An address is the 4 (IPv4) or 16 (IPv6) bytes of the socket address as
// 32-bit words, each printed in hexadecimal as the computer's own byte order
// holds it; the port and the state are in hexadecimal, the uid and the
// inode in decimal. A socket no program holds any more (closed, waiting out
// TIME-WAIT) has inode 0, and its uid says nothing about who made it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "endpoint.h"

namespace netaccess {

// The state of a connection that both ends hold open.
inline constexpr int kEstablished = 0x01;

struct SocketLine {
  Endpoint local;
  Endpoint remote;
  int state = 0;
  uid_t uid = 0;
  unsigned long inode = 0;
};

// One line of a table; nothing for the heading and for lines that do not parse.
std::optional<SocketLine> ParseSocketLine(std::string_view line);

}  // namespace netaccess
