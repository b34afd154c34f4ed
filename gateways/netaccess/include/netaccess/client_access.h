// Who may use the machine's TCP servers (the RFC 2217 servers of the COM
// ports and the socketcand bus server). The machine is its owner's, like
// its Unix socket (owner-only) and its terminals:
// - a client on this computer (any connection whose other end is a socket
//   of this computer, over loopback or one of its own addresses) is served
//   only when that socket is an established connection, held by a program
//   (not one closing or closed), and belongs to the user running the
//   server; a client from one of this computer's addresses whose socket is
//   not listed (it went during the check) is refused, never taken for a
//   remote one;
// - a client on another computer reaches a server only when its owner chose
//   an address other than loopback in gateways.ini, and then only from an
//   address of the server's allow-list (AllowedClients), if it has one.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netaccess {

// An IPv4 or IPv6 address with a prefix length ("192.168.1.0/24",
// "fd00::7"). IPv4 addresses are kept as IPv4-mapped IPv6 addresses, so one
// range matches a client however it reached a dual-stack socket.
struct AddressRange {
  std::array<unsigned char, 16> address{};
  int prefix = 128;

  bool Contains(const std::array<unsigned char, 16>& client) const;
};

// The ranges of a comma-separated list ("192.168.1.0/24, 10.0.0.7");
// nothing when an entry does not parse. An empty list is an empty vector.
std::optional<std::vector<AddressRange>> ParseAllowList(std::string_view text);

// The remote clients a server open to the network serves.
struct AllowList {
  bool everyone = true;              // no list given
  std::vector<AddressRange> ranges;  // else only these (none: no one)
  std::string text;                  // as given, for logs

  bool Allows(const std::array<unsigned char, 16>& client) const;
};

// The AllowList of an AllowedClients value: empty, everyone; a list that
// does not parse admits no one (and `valid` is false), never everyone.
AllowList ReadAllowList(std::string_view text, bool* valid);

// Whether a numeric listening address serves loopback only (127.0.0.0/8, ::1).
bool IsLoopbackAddress(const std::string& address);

// The log line a server open to the network writes at every start: which
// server, the address, and who may connect.
std::string NetworkWarning(const std::string& server, const std::string& address,
                           const AllowList& allowed);

struct Admission {
  bool admitted = false;
  std::string peer;    // "127.0.0.1:50122", "[::1]:50122"
  std::string reason;  // why not, when refused
};

// Decides on the connected TCP socket `fd` of a server, as above.
Admission AdmitClient(int fd, const AllowList& allowed);

// Keeps a client's connection checked while it is idle, so that a client
// whose network vanished is noticed and its place freed within about 25 s
// (probes after kKeepAliveIdleSeconds idle, every kKeepAliveIntervalSeconds, the
// connection ends after kKeepAliveProbes unanswered ones), and one that
// stops acknowledging data after kUnacknowledgedLimitMs.
inline constexpr int kKeepAliveIdleSeconds = 10;
inline constexpr int kKeepAliveIntervalSeconds = 5;
inline constexpr int kKeepAliveProbes = 3;
inline constexpr unsigned kUnacknowledgedLimitMs = 10000;
void KeepAlive(int fd);

// What Linux's socket tables (/proc/net/tcp and tcp6) say about the socket
// at the other end of `fd`.
struct LocalPeer {
  enum class Kind {
    kHeld,        // an established connection a program holds: `uid` owns it
    kNotHeld,     // listed, but closing or closed (no program holds it): `state`
    kNotFound,    // not listed: a remote socket, or a local one gone already
    kUnreadable,  // the tables could not be read: `error`
  };
  Kind kind = Kind::kNotFound;
  uid_t uid = 0;
  int state = 0;
  std::string error;
};
LocalPeer FindLocalPeer(int fd);

// Whether `address` (mapped when IPv4) is one of this computer's: loopback
// or an address of one of its interfaces; nothing when that cannot be told.
std::optional<bool> IsOwnAddress(const std::array<unsigned char, 16>& address);

}  // namespace netaccess
