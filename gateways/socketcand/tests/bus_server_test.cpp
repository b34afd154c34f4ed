// The bus server, in process: clients on raw TCP sockets against a peer node
// on the same virtual bus.
#include <socketcand/bus_server.h>

#include <orbalink/virtual_bus.h>
#include <other_user.h>
#include <raw_client.h>

#include <testing/can_frames.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace socketcand {
namespace {

using test::RawClient;

using lorvik_testing::DataFrame;

class BusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORBALINK_PACING", "off", 1);
    ServerSettings settings;
    settings.port = 0;
    settings.buses = {{"can0", 0, 0}, {"vbus", 1, 2}};
    ServerHooks hooks;
    hooks.log = [this](const std::string& line) {
      std::lock_guard guard(logLock_);
      log_.push_back(line);
    };
    hooks.clock = [this] { return Now(); };
    server_ = std::make_unique<BusServer>(settings, std::move(hooks));
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    peer_ = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::nanoseconds(1000),
                                    false);
  }

  // A client through the handshake to raw mode on `bus`.
  std::unique_ptr<RawClient> RawModeClient(const char* bus = "can0", int receiveBuffer = 0) {
    auto client = std::make_unique<RawClient>(server_->Port(), receiveBuffer);
    EXPECT_EQ(client->ReadUntil("< hi >"), "< hi >");
    client->Write(std::string("< open ") + bus + " >");
    EXPECT_EQ(client->ReadUntil("< ok >"), "< ok >");
    client->Write("< rawmode >");
    EXPECT_EQ(client->ReadUntil("< ok >"), "< ok >");
    return client;
  }

  std::vector<CANFrame> PeerReceives(std::size_t count) {
    std::vector<CANFrame> frames;
    for (int tries = 0; tries < 500 && frames.size() < count; ++tries) {
      CANFrame batch[64];
      const LONG got = peer_->Receive(batch, 64, 10);
      frames.insert(frames.end(), batch, batch + (got > 0 ? got : 0));
    }
    return frames;
  }

  void PeerSends(const CANFrame& frame) { ASSERT_EQ(peer_->Transmit(&frame, 1), 1); }

  // The server's idle clock: moves only when a test moves it.
  void Advance(std::chrono::seconds by) { clock_ += std::chrono::nanoseconds(by).count(); }
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock_.load()));
  }

  std::vector<std::string> Log() {
    std::lock_guard guard(logLock_);
    return log_;
  }

  std::atomic<std::chrono::nanoseconds::rep> clock_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
  std::mutex logLock_;
  std::vector<std::string> log_;
  std::unique_ptr<BusServer> server_;
  std::shared_ptr<orbalink::BusNode> peer_;
};

// Strips the time of "< frame ID SEC.USEC DATA >" for comparison.
std::string WithoutTime(std::string message) {
  const std::size_t first = message.find(' ', 8);
  const std::size_t second = message.find(' ', first + 1);
  return message.erase(first + 1, second - first);
}

TEST_F(BusServerTest, HandshakeRepliesAreExactAndFramesFlowBothWays) {
  // Each reply comes alone: nothing follows it until the client speaks again.
  RawClient client(server_->Port());
  EXPECT_EQ(client.ReadUntil("< hi >"), "< hi >");
  EXPECT_EQ(client.ReadFor(50), "");
  client.Write("< open can0 >");
  EXPECT_EQ(client.ReadUntil("< ok >"), "< ok >");
  EXPECT_EQ(client.ReadFor(50), "");
  client.Write("< rawmode >");
  EXPECT_EQ(client.ReadUntil("< ok >"), "< ok >");

  PeerSends(DataFrame(0x123, false, {0x11, 0x22, 0x33, 0x44}));
  PeerSends(DataFrame(0x1AAAAAAA, true, {}));
  EXPECT_EQ(WithoutTime(client.ReadUntil(">\n")), "< frame 123 11223344 >\n");
  EXPECT_EQ(WithoutTime(client.ReadUntil(">\n")), "< frame 1AAAAAAA  >\n");

  client.Write("< send 7 2 0 10 >< send 1BBBBBBB 0  >< send 12345 1 ff >");
  const auto frames = PeerReceives(3);
  ASSERT_EQ(frames.size(), 3u);
  const CANFrame expected[] = {DataFrame(7, false, {0, 0x10}), DataFrame(0x1BBBBBBB, true, {}),
                               DataFrame(0x12345, true, {0xFF})};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].id, expected[i].id);
    EXPECT_EQ(frames[i].extended, expected[i].extended);
    EXPECT_EQ(frames[i].length, expected[i].length);
    EXPECT_EQ(std::memcmp(frames[i].data, expected[i].data, frames[i].length), 0);
  }
  server_->Stop();
  EXPECT_EQ(server_->Counters().framesIn.load(), 3u);
}

TEST_F(BusServerTest, NodesOfOneBusMeetAndOtherBusesStayApart) {
  auto first = RawModeClient();
  auto second = RawModeClient();
  auto elsewhere = RawModeClient("vbus");
  first->Write("< send 321 1 AB >");
  EXPECT_EQ(WithoutTime(second->ReadUntil(">\n")), "< frame 321 AB >\n");
  ASSERT_EQ(PeerReceives(1).size(), 1u);
  EXPECT_EQ(first->ReadFor(100), "");  // a node does not receive its own frames
  EXPECT_EQ(elsewhere->ReadFor(100), "");
}

TEST_F(BusServerTest, OpeningAnUnknownBusIsRefusedAndCloses) {
  RawClient client(server_->Port());
  client.ReadUntil("< hi >");
  client.Write("< echo >< open can9 >");
  EXPECT_EQ(client.ReadUntil("< error could not open bus >"),
            "< error unknown command >< error could not open bus >");
  EXPECT_TRUE(client.ClosedByPeer());
}

// A rate outside the CAN rates would let one client hold the bus for all:
// it is refused and the client closed; the edges of the range are taken.
TEST_F(BusServerTest, BitRatesOutsideTheCanRatesAreRefused) {
  const struct {
    const char* rate;
    bool taken;
  } cases[] = {{"1", false}, {"4999", false}, {"5000", true}, {"1000000", true}, {"1000001", false}};
  for (const auto& c : cases) {
    RawClient client(server_->Port());
    client.ReadUntil("< hi >");
    client.Write(std::string("< can0 B ") + c.rate + " 0 0 0 0 0 0 0 >");
    const std::string expected = c.taken ? "< ok >" : "< error could not set bit timing >";
    EXPECT_EQ(client.ReadUntil(expected), expected) << c.rate;
    EXPECT_EQ(client.ClosedByPeer(c.taken ? 200 : 5000), !c.taken) << c.rate;
  }
}

TEST_F(BusServerTest, BcmModeSendsSubscribedFramesSpacedAndFiltersChanges) {
  RawClient client(server_->Port());
  client.ReadUntil("< hi >");
  client.Write("< open can0 >");
  client.ReadUntil("< ok >");
  client.Write("< echo >< bcmmode >< subscribe 0 0 123 >< filter 0 0 1AAAAAAA 2 FF 00 >");
  EXPECT_EQ(client.ReadUntil("< error unknown command >"), "< echo >< error unknown command >");
  client.Write("< echo >");  // the subscriptions above are in place once this comes back
  client.ReadUntil("< echo >");

  PeerSends(DataFrame(0x124, false, {1}));             // not subscribed
  PeerSends(DataFrame(0x123, false, {1, 2}));
  PeerSends(DataFrame(0x1AAAAAAA, true, {5, 1}));
  PeerSends(DataFrame(0x1AAAAAAA, true, {5, 2}));      // only the masked-out byte changed
  PeerSends(DataFrame(0x1AAAAAAA, true, {6, 2}));
  EXPECT_EQ(WithoutTime(client.ReadUntil(">\n")), "< frame 123 01 02  >\n");
  EXPECT_EQ(WithoutTime(client.ReadUntil(">\n")), "< frame 1AAAAAAA 05 01  >\n");
  EXPECT_EQ(WithoutTime(client.ReadUntil(">\n")), "< frame 1AAAAAAA 06 02  >\n");

  client.Write("< unsubscribe 123 >< echo >");
  client.ReadUntil("< echo >");
  PeerSends(DataFrame(0x123, false, {3}));
  client.Write("< send 5 0 >");
  EXPECT_EQ(PeerReceives(1).size(), 1u);
  EXPECT_EQ(client.ReadFor(100), "");
}

TEST_F(BusServerTest, ControlModeReportsStatistics) {
  auto client = RawModeClient();
  client->Write("< send 1 2 0 0 >");
  PeerReceives(1);
  client->Write("< controlmode >< statistics 10 >");
  client->ReadUntil("< ok >");
  EXPECT_EQ(client->ReadUntil(" >\n"), "< stat 0 0 2 1 >\n");
  client->Write("< statistics 0 >< send 1 0 >");
  EXPECT_EQ(client->ReadUntil("< error unknown command >").size() > 0, true);
}

TEST_F(BusServerTest, MalformedInputNeverReachesTheBusAndTheSessionGoesOn) {
  auto client = RawModeClient();
  const std::string garbage[] = {
      "< send 123 2 1 >",                    // fewer bytes than the DLC
      "< send 123 1 100 >",                  // byte of three digits
      "< send 123 1 1 2 >",                  // more bytes than the DLC
      "< send 123456789 0 >",                // overlong id
      "<" + std::string(100000, 'x') + ">",  // overlong message
      "\x01\xff garbage \n",
  };
  for (const std::string& text : garbage) {
    client->Write(text);
  }
  client->Write("< send 42 1 99 >");
  const auto frames = PeerReceives(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 0x42u);
  EXPECT_EQ(frames[0].data[0], 0x99);
  EXPECT_EQ(PeerReceives(1).size(), 0u);
  EXPECT_EQ(server_->Counters().malformed.load(), 5u);
}

TEST_F(BusServerTest, ClientsThatVanishOrStallHoldUpNoOne) {
  {
    RawClient vanishing(server_->Port());
    vanishing.ReadUntil("< hi >");
    vanishing.Write("< open can0 >< rawmode >< send 1 8 1 2");  // gone mid-message
  }
  auto stalled = RawModeClient("can0", 4096);  // never reads again
  auto reader = RawModeClient();

  // Far more than the stalled node's queue and its socket hold; in blocks
  // the reader keeps up with.
  constexpr int kBlocks = 40;
  constexpr int kBlock = 1000;
  int seen = 0;
  for (int block = 0; block < kBlocks; ++block) {
    for (int i = 0; i < kBlock; ++i) {
      PeerSends(DataFrame(static_cast<ULONG>(i & 0x7FF), false, {static_cast<BYTE>(i)}));
    }
    for (int i = 0; i < kBlock && !reader->ReadUntil(">\n").empty(); ++i) {
      ++seen;
    }
  }
  EXPECT_EQ(seen, kBlocks * kBlock);
  stalled.reset();
  server_->Stop();
  EXPECT_GT(server_->Counters().framesDropped.load(), 0u);
}

TEST_F(BusServerTest, ClientsBeyondTheLimitAreRefused) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < BusServer::kMaxClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(server_->Port()));
    ASSERT_EQ(clients.back()->ReadUntil("< hi >"), "< hi >");
  }
  RawClient extra(server_->Port());
  EXPECT_TRUE(extra.ClosedByPeer());
  EXPECT_EQ(server_->Counters().refused.load(), 1u);
  clients.pop_back();
  // Once the server has noticed the freed place, a new client gets it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    RawClient again(server_->Port());
    if (again.ReadUntil("< hi >", 1500) == "< hi >") {
      return;
    }
  }
  ADD_FAILURE() << "no place after a client left";
}

// All places taken by clients that opened a bus and went quiet: a newcomer
// takes the place of the idlest once it has been idle for idleSeconds (60),
// never before, and a client that spoke meanwhile keeps its place.
TEST_F(BusServerTest, AnIdleClientGivesItsPlaceWhenAllAreTaken) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < BusServer::kMaxClients; ++i) {
    clients.push_back(RawModeClient());
  }
  Advance(std::chrono::seconds(59));
  clients[0]->Write("< send 123 1 11 >");
  ASSERT_EQ(PeerReceives(1).size(), 1u);  // client 0 was heard at 59 s
  RawClient early(server_->Port());
  EXPECT_TRUE(early.ClosedByPeer());  // nobody idle for 60 s yet

  Advance(std::chrono::seconds(1));
  RawClient newcomer(server_->Port());
  EXPECT_EQ(newcomer.ReadUntil("< hi >"), "< hi >");
  EXPECT_EQ(server_->Counters().idleEnded.load(), 1u);
  std::size_t ended = 0;
  for (std::size_t i = 1; i < clients.size(); ++i) {
    ended += clients[i]->ClosedByPeer(0) ? 1 : 0;
  }
  EXPECT_LE(ended, 1u);
  EXPECT_FALSE(clients[0]->ClosedByPeer(0));
  clients[0]->Write("< send 124 1 22 >");
  EXPECT_EQ(PeerReceives(1).size(), 1u);
}

// The machine is its owner's: a client of another local user is closed
// unanswered and logged, even with the server's places free.
TEST_F(BusServerTest, AnotherUsersClientIsRefusedUnanswered) {
  if (!netaccess::test::CanBecomeOtherUser()) GTEST_SKIP() << netaccess::test::kNeedsRoot;
  const std::uint16_t port = server_->Port();
  const pid_t child = netaccess::test::RunAsOtherUser([port] {
    RawClient stranger(port);
    return stranger.Connected() && stranger.ReadFor(2000).empty() ? 0 : 1;
  });
  EXPECT_EQ(netaccess::test::ExitStatus(child), 0);
  EXPECT_EQ(server_->Counters().refused.load(), 1u);
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("refused: it belongs to another user (uid 65534)"), std::string::npos)
      << log[0];
  // The owner is served as before.
  RawClient owner(port);
  EXPECT_EQ(owner.ReadUntil("< hi >"), "< hi >");
}

TEST_F(BusServerTest, DescribeNamesTheAddressAndTheBuses) {
  EXPECT_EQ(server_->Describe(), "socketcand server on 127.0.0.1:" +
                                     std::to_string(server_->Port()) +
                                     ", buses can0 (0:0) vbus (1:2)");
}

}  // namespace
}  // namespace socketcand
