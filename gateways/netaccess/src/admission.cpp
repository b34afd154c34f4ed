// Admitting a client of a TCP server: its owner, or its address.
#include <unistd.h>


#include "endpoint.h"
#include "netaccess/client_access.h"

namespace netaccess {

Admission AdmitClient(int fd, const AllowList& allowed) {
  Admission admission;
  const std::optional<Endpoint> peer = PeerEndpoint(fd);
  if (!peer) {
    admission.peer = "?";
    admission.reason = "its address is unknown";
    return admission;
  }
  admission.peer = EndpointText(*peer);
  // A socket of this computer is known by its owner, whatever address it
  // came from; one not found there is remote (or gone already).
  if (const std::optional<uid_t> owner = LocalPeerOwner(fd)) {
    admission.admitted = *owner == ::geteuid();
    if (!admission.admitted) {
      admission.reason = "it belongs to another user (uid " + std::to_string(*owner) + ")";
    }
    return admission;
  }
  if (IsLoopback(peer->address)) {
    admission.reason = "its owner cannot be found";
    return admission;
  }
  admission.admitted = allowed.Allows(peer->address);
  if (!admission.admitted) {
    admission.reason = "its address is not in AllowedClients";
  }
  return admission;
}

std::string NetworkWarning(const std::string& server, const std::string& address,
                           const AllowList& allowed) {
  std::string who = "from any address";
  if (!allowed.everyone) {
    who = allowed.ranges.empty() ? "from no address: AllowedClients " + allowed.text +
                                       " does not parse"
                                 : "from " + allowed.text;
  }
  return "warning: " + server + " listens on " + address +
         ", open to the network: other computers may connect (" + who + ")";
}

}  // namespace netaccess
