// The socket at a connection's other end, when that end is on this computer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "netaccess/client_access.h"
#include "socket_table.h"

namespace netaccess {
namespace {

bool Same(const Endpoint& a, const Endpoint& b) { return a.port == b.port && a.address == b.address; }

// The line of `table` whose own end is `peer` and whose other end is `local`;
// false with `error` set when the table cannot be read.
bool Search(const char* table, const Endpoint& peer, const Endpoint& local,
            std::optional<SocketLine>* found, std::string* error) {
  std::FILE* file = std::fopen(table, "re");
  if (file == nullptr) {
    *error = std::string(table) + ": " + std::strerror(errno);
    return false;
  }
  char buffer[512];
  while (!*found && std::fgets(buffer, sizeof buffer, file) != nullptr) {
    const std::optional<SocketLine> socket = ParseSocketLine(buffer);
    if (socket && Same(socket->local, peer) && Same(socket->remote, local)) {
      *found = socket;
    }
  }
  std::fclose(file);
  return true;
}

}  // namespace

LocalPeer FindLocalPeer(int fd) {
  LocalPeer result;
  const std::optional<Endpoint> peer = PeerEndpoint(fd);
  const std::optional<Endpoint> local = LocalEndpoint(fd);
  if (!peer || !local) {
    result.kind = LocalPeer::Kind::kUnreadable;
    result.error = "the connection's ends are unknown";
    return result;
  }
  // An IPv4 socket is in tcp, an IPv6 one (mapped or not) in tcp6.
  std::optional<SocketLine> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (!Search(table, *peer, *local, &found, &result.error)) {
      result.kind = LocalPeer::Kind::kUnreadable;
      return result;
    }
    if (found) {
      break;
    }
  }
  if (!found) {
    return result;
  }
  // A socket that was closed (TIME-WAIT, FIN-WAIT) is listed with inode 0
  // and uid 0: whoever made it is no longer known.
  if (found->state != kEstablished || found->inode == 0) {
    result.kind = LocalPeer::Kind::kNotHeld;
    result.state = found->state;
    return result;
  }
  result.kind = LocalPeer::Kind::kHeld;
  result.uid = found->uid;
  return result;
}

}  // namespace netaccess
