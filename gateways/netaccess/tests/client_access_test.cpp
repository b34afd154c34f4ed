// Who may use the machine's TCP servers: allow-lists, the socket tables'
// lines, and the owner check of a real loopback connection from this user
// and from another one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "endpoint.h"
#include "other_user.h"
#include "netaccess/client_access.h"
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
  EXPECT_EQ(v4->uid, 1000u);
  const auto v6 = ParseSocketLine(
      "   0: 00000000000000000000000001000000:0016 0000000000000000FFFF00000100007F:D3A2 01 "
      "00000000:00000000 00:00000000 00000000     0        0 9 1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(EndpointText(v6->local), "[::1]:22");
  EXPECT_EQ(EndpointText(v6->remote), "127.0.0.1:54178");
  EXPECT_FALSE(ParseSocketLine(
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid"));
  EXPECT_FALSE(ParseSocketLine("   0: 0100007F:55D5 0100007F 01 0:0 0:0 0 1000"));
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
  EXPECT_EQ(LocalPeerOwner(accepted), std::optional<uid_t>(::geteuid()));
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

INSTANTIATE_TEST_SUITE_P(Families, LoopbackOwner, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

}  // namespace
}  // namespace netaccess
