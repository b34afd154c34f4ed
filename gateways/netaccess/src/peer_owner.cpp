// The owner of a connection's other end, when that end is on this computer.
#include <fstream>
#include <string>

#include "netaccess/client_access.h"
#include "socket_table.h"

namespace netaccess {
namespace {

bool Same(const Endpoint& a, const Endpoint& b) { return a.port == b.port && a.address == b.address; }

}  // namespace

std::optional<uid_t> LocalPeerOwner(int fd) {
  const std::optional<Endpoint> peer = PeerEndpoint(fd);
  const std::optional<Endpoint> local = LocalEndpoint(fd);
  if (!peer || !local) {
    return std::nullopt;
  }
  // The peer's socket is the one whose own end is our peer and whose other
  // end is us; an IPv4 socket is in tcp, an IPv6 one (mapped or not) in tcp6.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    for (std::string line; std::getline(file, line);) {
      const std::optional<SocketLine> socket = ParseSocketLine(line);
      if (socket && Same(socket->local, *peer) && Same(socket->remote, *local)) {
        return socket->uid;
      }
    }
  }
  return std::nullopt;
}

}  // namespace netaccess
