// Who may use the machine's TCP servers: allow-lists, the socket tables'
// lines, and the owner check of a real loopback connection from this user
// and from another one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "admission_rule.h"
#include "endpoint.h"
#include "other_user.h"
#include "netaccess/client_access.h"
#include "netaccess/refusal_log.h"
#include "socket_table.h"

namespace netaccess {
namespace {

TEST(AllowList, RangesMatchTheirClientsOnly) {
  struct Case {
    const char* list;
    const char* client;
    bool allowed;
  };
  const Case cases[] = {
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"10.0.0.7", "10.0.0.7", true},
      {"10.0.0.7", "10.0.0.8", false},
      {"10.0.0.7, fd00::/8", "fd12::1", true},
      {"fd00::/8", "fe80::1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // an IPv4 range holds IPv4 clients only
      {"::/0", "2001:db8::1", true},
  };
  for (const Case& c : cases) {
    const auto ranges = ParseAllowList(c.list);
    ASSERT_TRUE(ranges) << c.list;
    const auto client = ParseAddress(c.client);
    ASSERT_TRUE(client);
    bool allowed = false;
    for (const AddressRange& range : *ranges) allowed |= range.Contains(*client);
    EXPECT_EQ(allowed, c.allowed) << c.list << " / " << c.client;
  }
}

TEST(AllowList, AnEntryThatDoesNotParseRefusesTheList) {
  for (const char* list : {"10.0.0.0/33", "10.0.0.1/", "host.example", "10.0.0.1,,10.0.0.2",
                           "::1/129", "10.0.0.1/-1", "10.0.0.1 10.0.0.2"}) {
    EXPECT_FALSE(ParseAllowList(list)) << list;
  }
  EXPECT_TRUE(ParseAllowList("  ")->empty());
  // Read from gateways.ini, a list that does not parse admits no one.
  bool valid = true;
  const AllowList broken = ReadAllowList("10.0.0.0/33", &valid);
  EXPECT_FALSE(valid);
  EXPECT_FALSE(broken.Allows(*ParseAddress("10.0.0.1")));
  EXPECT_TRUE(ReadAllowList("", &valid).Allows(*ParseAddress("203.0.113.9")));
  EXPECT_TRUE(valid);
}

TEST(AllowList, LoopbackAddressesAreKnown) {
  EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("127.3.4.5"));
  EXPECT_TRUE(IsLoopbackAddress("::1"));
  EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
  EXPECT_FALSE(IsLoopbackAddress("::"));
  EXPECT_FALSE(IsLoopbackAddress("192.168.1.5"));
}

TEST(SocketTable, LinesOfBothTablesParse) {
  const auto v4 = ParseSocketLine(
      "   3: 0100007F:55D5 0200007F:9C4A 01 00000000:00000000 00:00000000 00000000  1000 0 77 1");
  ASSERT_TRUE(v4);
  EXPECT_EQ(EndpointText(v4->local), "127.0.0.1:21973");
  EXPECT_EQ(EndpointText(v4->remote), "127.0.0.2:40010");
  EXPECT_EQ(v4->state, kEstablished);
  EXPECT_EQ(v4->uid, 1000u);
  EXPECT_EQ(v4->inode, 77u);
  const auto v6 = ParseSocketLine(
      "   0: 00000000000000000000000001000000:0016 0000000000000000FFFF00000100007F:D3A2 01 "
      "00000000:00000000 00:00000000 00000000     0        0 9 1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->inode, 9u);
  EXPECT_EQ(EndpointText(v6->local), "[::1]:22");
  EXPECT_EQ(EndpointText(v6->remote), "127.0.0.1:54178");
  EXPECT_FALSE(ParseSocketLine(
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid"));
  EXPECT_FALSE(ParseSocketLine("   0: 0100007F:55D5 0100007F 01 0:0 0:0 0 1000"));
  // A closed socket waiting out TIME-WAIT: state 06, uid 0, inode 0.
  const auto closed = ParseSocketLine(
      "   4: 0100007F:9C4A 0100007F:55D5 06 00000000:00000000 03:00001770 00000000     0 0 0 3");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->state, 0x06);
  EXPECT_EQ(closed->inode, 0u);
}

// The admission rule over every kind of socket-table answer, among them
// those of the races: a client closed before it was looked up (listed
// closing, uid 0, inode 0) and one reset during the check (not listed at
// all, from an address of this computer).
TEST(AdmissionRule, OnlyAHeldSocketOfTheOwnerOrAnAllowedRemoteAddressGetsIn) {
  using Kind = LocalPeer::Kind;
  struct Case {
    const char* what;
    LocalPeer local;
    std::optional<bool> own;
    bool admitted;
    const char* reason;
  };
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"held by the owner", {Kind::kHeld, me, kEstablished, ""}, false, true, ""},
      {"held by another user", {Kind::kHeld, me + 1, kEstablished, ""}, false, false,
       "belongs to another user"},
      {"closed before the check", {Kind::kNotHeld, 0, 0x06, ""}, false, false, "TIME-WAIT"},
      {"closing, orphaned", {Kind::kNotHeld, 0, 0x05, ""}, false, false, "FIN-WAIT-2"},
      {"reset during the check, own address", {Kind::kNotFound, 0, 0, ""}, true, false, "this computer"},
      {"own addresses unknown", {Kind::kNotFound, 0, 0, ""}, std::nullopt, false, "cannot be read"},
      {"tables unreadable", {Kind::kUnreadable, 0, 0, "/proc/net/tcp: Too many open files"},
       false, false, "Too many open files"},
      {"remote, allowed", {Kind::kNotFound, 0, 0, ""}, false, true, ""},
  };
  Endpoint peer;
  peer.address = *ParseAddress("192.168.1.77");
  peer.port = 50122;
  bool valid = false;
  const AllowList allowed = ReadAllowList("192.168.1.0/24", &valid);
  for (const Case& c : cases) {
    bool asked = false;
    const Admission admission = Decide(peer, c.local, [&] {
      asked = true;
      return c.own;
    }, allowed);
    EXPECT_EQ(admission.admitted, c.admitted) << c.what;
    EXPECT_NE(admission.reason.find(c.reason), std::string::npos) << c.what << ": " << admission.reason;
    EXPECT_EQ(asked, c.local.kind == Kind::kNotFound) << c.what;
  }
  peer.address = *ParseAddress("10.1.1.1");
  EXPECT_FALSE(Decide(peer, {}, [] { return std::optional<bool>(false); }, allowed).admitted);
}

TEST(OwnAddress, LoopbackAndInterfaceAddressesAreThisComputers) {
  EXPECT_EQ(IsOwnAddress(*ParseAddress("127.0.0.1")), std::optional<bool>(true));
  EXPECT_EQ(IsOwnAddress(*ParseAddress("::1")), std::optional<bool>(true));
  EXPECT_EQ(IsOwnAddress(*ParseAddress("192.0.2.44")), std::optional<bool>(false));
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(::getifaddrs(&interfaces), 0);
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    if (const std::optional<Address> address = AddressOf(*entry->ifa_addr)) {
      EXPECT_EQ(IsOwnAddress(*address), std::optional<bool>(true)) << entry->ifa_name;
    }
  }
  ::freeifaddrs(interfaces);
}

// A listening socket on the loopback of one family, and connections to it.
class LoopbackServer {
 public:
  explicit LoopbackServer(int family) : family_(family) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage = Address(0);
    socklen_t length = sizeof storage;
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), Length()) == 0 &&
          ::listen(fd_, 4) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                    : reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
  }
  ~LoopbackServer() { ::close(fd_); }
  bool ok() const { return ok_; }

  // Connects from this process; the client's socket.
  int Connect() const {
    const int fd = ::socket(family_, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_storage storage = Address(port_);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), Length()) == 0 ? fd : -1;
  }
  // Connects from a child running as another user, which keeps its socket
  // until the server's end closes; the child's pid.
  pid_t ConnectAsOtherUser() const {
    return test::RunAsOtherUser([this] {
      const int fd = Connect();
      char byte;
      return fd >= 0 && ::read(fd, &byte, 1) >= 0 ? 0 : 3;
    });
  }
  int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  sockaddr_storage Address(int port) const {
    sockaddr_storage storage{};
    if (family_ == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      v4.sin_port = htons(static_cast<uint16_t>(port));
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(static_cast<uint16_t>(port));
      v6.sin6_addr = in6addr_loopback;
    }
    return storage;
  }
  socklen_t Length() const { return family_ == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6); }

  int family_;
  int fd_ = -1;
  bool ok_ = false;
  int port_ = 0;
};

class LoopbackOwner : public ::testing::TestWithParam<int> {};

TEST_P(LoopbackOwner, TheServersOwnUserIsAdmitted) {
  LoopbackServer server(GetParam());
  if (!server.ok()) GTEST_SKIP() << "no loopback of this family here";
  const int client = server.Connect();
  ASSERT_GE(client, 0);
  const int accepted = server.Accept();
  ASSERT_GE(accepted, 0);
  const LocalPeer local = FindLocalPeer(accepted);
  EXPECT_EQ(local.kind, LocalPeer::Kind::kHeld);
  EXPECT_EQ(local.uid, ::geteuid());
  const Admission admission = AdmitClient(accepted, AllowList{});
  EXPECT_TRUE(admission.admitted) << admission.reason;
  ::close(accepted);
  ::close(client);
}

TEST_P(LoopbackOwner, AnotherUsersConnectionIsRefusedWhateverTheAllowList) {
  if (!test::CanBecomeOtherUser()) GTEST_SKIP() << test::kNeedsRoot;
  LoopbackServer server(GetParam());
  if (!server.ok()) GTEST_SKIP() << "no loopback of this family here";
  const pid_t child = server.ConnectAsOtherUser();
  ASSERT_GT(child, 0);
  const int accepted = server.Accept();
  ASSERT_GE(accepted, 0);
  // Even a list naming the loopback does not let another local user in.
  bool valid = false;
  const Admission admission = AdmitClient(accepted, ReadAllowList("127.0.0.0/8, ::1", &valid));
  EXPECT_FALSE(admission.admitted);
  EXPECT_NE(admission.reason.find("another user (uid 65534)"), std::string::npos)
      << admission.reason;
  ::close(accepted);
  EXPECT_EQ(test::ExitStatus(child), 0);
}

// The probe's race: a client of another user sends and closes before the
// server looks it up. Its socket is then listed closing, with uid 0 and
// inode 0 (the uid of root, who may run the server): refused all the same,
// and so is the owner's own client that closed.
TEST_P(LoopbackOwner, AClientThatClosedBeforeTheCheckIsRefused) {
  LoopbackServer server(GetParam());
  if (!server.ok()) GTEST_SKIP() << "no loopback of this family here";
  const auto send_and_close = [&server] {
    const int fd = server.Connect();
    const bool sent = fd >= 0 && ::write(fd, "x", 1) == 1;
    ::close(fd);
    return sent ? 0 : 3;
  };
  const bool other = test::CanBecomeOtherUser();
  const pid_t child = other ? test::RunAsOtherUser(send_and_close) : -1;
  const int closed = other ? -1 : send_and_close();
  if (other) {
    ASSERT_EQ(test::ExitStatus(child), 0);
  } else {
    ASSERT_EQ(closed, 0);
  }
  const int accepted = server.Accept();
  ASSERT_GE(accepted, 0);
  const LocalPeer local = FindLocalPeer(accepted);
  EXPECT_EQ(local.kind, LocalPeer::Kind::kNotHeld) << "state " << local.state;
  const Admission admission = AdmitClient(accepted, AllowList{});
  EXPECT_FALSE(admission.admitted);
  EXPECT_NE(admission.reason.find("closing or closed"), std::string::npos) << admission.reason;
  ::close(accepted);
}

INSTANTIATE_TEST_SUITE_P(Families, LoopbackOwner, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

// Another user's flood of connections leaves a few lines a minute in the
// owner's log, and the count of the rest.
TEST(RefusalLog, AFloodIsSummedUpOncePerWindow) {
  std::vector<std::string> lines;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RefusalLog log([&](const std::string& line) { lines.push_back(line); }, [&] { return now; });
  for (int i = 0; i < 5000; ++i) {
    log.Refused("client " + std::to_string(i) + " refused");
  }
  log.Flush();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRefusalBurst));
  EXPECT_EQ(lines.back(), "client 9 refused");
  now += kRefusalWindow;
  log.Flush();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRefusalBurst) + 1);
  EXPECT_EQ(lines.back(), "4990 more refusals in 60 s not logged one by one (the last: "
                          "client 4999 refused)");
  // A new window writes its first refusals again; a quiet window, nothing.
  log.Refused("client again refused");
  EXPECT_EQ(lines.back(), "client again refused");
  now += kRefusalWindow;
  log.Flush();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kRefusalBurst) + 2);
}

}  // namespace
}  // namespace netaccess
