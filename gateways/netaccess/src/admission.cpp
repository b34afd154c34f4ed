// Admitting a client of a TCP server: its owner, or its address.
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "admission_rule.h"
#include "socket_table.h"

namespace netaccess {
namespace {

// The states a connection's socket passes through as it closes.
std::string StateName(int state) {
  // The numbers are the hexadecimal st values of the socket tables; only kNotHeld peers get here,
  // so ESTABLISHED appears only for a listed socket with inode 0.
  switch (state) {
    case 0x04: return "FIN-WAIT-1";
    case 0x05: return "FIN-WAIT-2";
    case 0x06: return "TIME-WAIT";
    case 0x07: return "CLOSE";
    case 0x08: return "CLOSE-WAIT";
    case 0x09: return "LAST-ACK";
    case 0x0B: return "CLOSING";
    case kEstablished: return "ESTABLISHED, held by no program";
    // Any other state is shown by its decimal value, e.g. 10 gives "state 10".
    default: return "state " + std::to_string(state);
  }
}

}  // namespace

// Takes everything it judges as arguments, so the rule can be run on made-up inputs; `own` is
// called only for a peer whose socket is not listed.
Admission Decide(const Endpoint& peer, const LocalPeer& local,
                 const std::function<std::optional<bool>()>& own, const AllowList& allowed) {
  Admission admission;
  admission.peer = EndpointText(peer);
  // A socket of this computer is known by its owner, whatever address it
  // came from; only a socket that is not on this computer is remote.
  switch (local.kind) {
    case LocalPeer::Kind::kHeld:
      // The socket's uid is compared with the server's effective uid: a server run as uid 1000
      // refuses a peer socket of uid 1001 with "(uid 1001)".
      admission.admitted = local.uid == ::geteuid();
      if (!admission.admitted) {
        admission.reason = "it belongs to another user (uid " + std::to_string(local.uid) + ")";
      }
      return admission;
    case LocalPeer::Kind::kNotHeld:
      admission.reason = "its socket on this computer is closing or closed (" +
                         StateName(local.state) + "), so its owner is unknown";
      return admission;
    case LocalPeer::Kind::kUnreadable:
      admission.reason = "its owner cannot be found: " + local.error;
      return admission;
    case LocalPeer::Kind::kNotFound:
      break;
  }
  // An unlisted peer from loopback or one of this computer's addresses is refused, as is one whose
  // addresses cannot be read; neither reaches the allow-list.
  const std::optional<bool> local_address = own();
  if (!local_address || *local_address) {
    admission.reason = local_address ? "its owner cannot be found (it comes from this computer)"
                                     : "this computer's addresses cannot be read";
    return admission;
  }
  // Only a peer known not to be on this computer gets here; with `everyone` set, any such address
  // is admitted.
  admission.admitted = allowed.Allows(peer.address);
  if (!admission.admitted) {
    admission.reason = "its address is not in AllowedClients";
  }
  return admission;
}

Admission AdmitClient(int fd, const AllowList& allowed) {
  const std::optional<Endpoint> peer = PeerEndpoint(fd);
  if (!peer) {
    Admission admission;
    admission.peer = "?";
    admission.reason = "its address is unknown";
    return admission;
  }
  // FindLocalPeer runs before Decide is entered, while the lambda defers reading the interfaces
  // until Decide asks; it refers to `peer`, which outlives the call.
  return Decide(*peer, FindLocalPeer(fd), [&] { return IsOwnAddress(peer->address); }, allowed);
}

std::string NetworkWarning(const std::string& server, const std::string& address,
                           const AllowList& allowed) {
  std::string who = "from any address";
  // For a list from ReadAllowList, `everyone` false with no ranges occurs only when the text did
  // not parse, since a list that parses yields at least one range.
  if (!allowed.everyone) {
    who = allowed.ranges.empty() ? "from no address: AllowedClients " + allowed.text +
                                       " does not parse"
                                 : "from " + allowed.text;
  }
  return "warning: " + server + " listens on " + address +
         ", open to the network: other computers may connect (" + who + ")";
}

}  // namespace netaccess
