// Network CAN converter (type 12) through the VCI functions, against our bus
// server and against scripted socketcand servers: frames both ways, the bus
// named in the address, a server that goes away and comes back, a server
// that refuses the bit timing, and a server that sends garbage.
#include <bus_test_support.h>

#include <orbalink/virtual_bus.h>
#include <raw_client.h>
#include <socketcand/bus_server.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orbalink {
namespace {

using socketcand::test::Listener;
using socketcand::test::RawClient;
using test::MakeFrame;
using test::SameFrame;

constexpr DWORD kType = 12;

class NetworkConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { test::SetPacing(false); }
  // Runs after every test, including ones whose converter never started, so the next test's
  // VCI_OpenDevice can expect 1 again.
  void TearDown() override { VCI_CloseDevice(kType, 0); }

  // Starts our bus server on `port` (0: any) with can0 = (0, 0), vbus = (1, 2).
  std::unique_ptr<socketcand::BusServer> Server(std::uint16_t port = 0) {
    socketcand::ServerSettings settings;
    settings.port = port;
    settings.buses = {{"can0", 0, 0}, {"vbus", 1, 2}};
    auto server = std::make_unique<socketcand::BusServer>(settings);
    std::string error;
    EXPECT_TRUE(server->Start(error)) << error;
    return server;
  }

  // Opens converter 0 as the bridge does and starts it; VCI_StartCAN's result.
  static DWORD StartConverter(const std::string& address, DWORD port) {
    EXPECT_EQ(VCI_OpenDevice(kType, 0, 0), 1u);
    // Reference 0 carries the address text (a host, optionally followed by "/bus name"); reference
    // 1 carries the port through a DWORD pointer. The const_cast only fits the non-const
    // parameter.
    EXPECT_EQ(VCI_SetReference(kType, 0, 0, 0, const_cast<char*>(address.c_str())), 1u);
    EXPECT_EQ(VCI_SetReference(kType, 0, 0, 1, &port), 1u);
    const CANInitConfig config{0, 0xFFFFFFFF, 0, 1, 0x00, 0x14, 0};
    // InitCAN's result is not checked; only StartCAN's result goes back, and it is 0 when no
    // server answers (see the unreachable test).
    VCI_InitCAN(kType, 0, 0, &config);
    return VCI_StartCAN(kType, 0, 0);
  }

  static std::shared_ptr<BusNode> Peer(DWORD index = 0, DWORD channel = 0) {
    // Joins the shared in-process bus (index, channel) as one more node; the tests send and
    // receive through it what the server's bus carries.
    return BusNode::Join(Bus::Shared(index, channel), std::chrono::nanoseconds(1000), false);
  }

  // Receives until `count` frames came or `tries` waits of 10 ms found none.
  static std::vector<CANFrame> Collect(const std::function<LONG(CANFrame*, ULONG)>& receive,
                                       std::size_t count, int tries = 300) {
    std::vector<CANFrame> frames;
    // Each try asks for up to 64 frames with the receive function's own 10 ms wait, and a zero or
    // negative result adds nothing. Example: count 3, a first call returning 2 and a second
    // returning 1 end the loop after two tries. A batch can push the result past count.
    for (; tries > 0 && frames.size() < count; --tries) {
      CANFrame batch[64];
      const LONG got = receive(batch, 64);
      frames.insert(frames.end(), batch, batch + (got > 0 ? got : 0));
    }
    return frames;
  }
  static std::vector<CANFrame> ConverterReceives(std::size_t count, int tries = 300) {
    return Collect([](CANFrame* out, ULONG max) { return VCI_Receive(kType, 0, 0, out, max, 10); },
                   count, tries);
  }
  static std::vector<CANFrame> PeerReceives(BusNode& peer, std::size_t count) {
    return Collect([&](CANFrame* out, ULONG max) { return peer.Receive(out, max, 10); }, count);
  }
};

CANFrame Extended(ULONG id, BYTE length, BYTE fill) {
  CANFrame frame = MakeFrame(id, length, fill);
  frame.extended = 1;
  return frame;
}

TEST_F(NetworkConverterTest, FramesTravelToTheServersBusAndBack) {
  auto server = Server();
  auto peer = Peer();
  ASSERT_EQ(StartConverter("127.0.0.1", server->Port()), 1u);

  // An 8-byte standard frame, a 3-byte extended frame and the highest 11-bit id with no data cover
  // the id and length edges in both directions.
  const CANFrame out[] = {MakeFrame(5, 8, 0xA5), Extended(0x1ABCDEF, 3, 7), MakeFrame(0x7FF, 0)};
  ASSERT_EQ(VCI_Transmit(kType, 0, 0, out, 3), 3);
  const auto atPeer = PeerReceives(*peer, 3);
  ASSERT_EQ(atPeer.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameFrame(atPeer[i], out[i])) << i;
  }

  const CANFrame back[] = {MakeFrame(6, 5, 0x11), Extended(0x1FFFFFFF, 8, 0xEE), MakeFrame(1, 0)};
  ASSERT_EQ(peer->Transmit(back, 3), 3);
  const auto atConverter = ConverterReceives(3);
  ASSERT_EQ(atConverter.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameFrame(atConverter[i], back[i])) << i;
    // Frames that come from the server carry a valid time.
    EXPECT_EQ(atConverter[i].time_valid, 1);
  }
}

TEST_F(NetworkConverterTest, TheAddressTextNamesTheRemoteBus) {
  auto server = Server();
  auto vbus = Peer(1, 2);
  auto can0 = Peer(0, 0);
  // The text after the slash picks the server's bus by name: vbus is (1, 2), so only that peer
  // should get the frame.
  ASSERT_EQ(StartConverter("localhost/vbus", server->Port()), 1u);
  const CANFrame frame = MakeFrame(9, 1, 1);
  ASSERT_EQ(VCI_Transmit(kType, 0, 0, &frame, 1), 1);
  EXPECT_EQ(PeerReceives(*vbus, 1).size(), 1u);
  // Checked right after vbus received its frame, so this shows only that none reached can0 by
  // then.
  EXPECT_EQ(can0->ReceiveNum(), 0);
}

TEST_F(NetworkConverterTest, AServerThatGoesAwayIsReconnectedAndFramesMeanwhileCountAsLost) {
  auto server = Server();
  const std::uint16_t port = server->Port();
  auto peer = Peer();
  ASSERT_EQ(StartConverter("127.0.0.1", port), 1u);
  CANFrame frame = MakeFrame(1, 1, 1);
  ASSERT_EQ(VCI_Transmit(kType, 0, 0, &frame, 1), 1);
  ASSERT_EQ(PeerReceives(*peer, 1).size(), 1u);

  server->Stop();  // mid-stream: every client is cut off
  // Stopping and destroying the server frees the port, so the restart below can take the same one.
  server.reset();
  // While it is away the channel keeps taking frames (and counts them lost).
  for (int i = 0; i < 100; ++i) {
    // Each transmit still reports 1 while the link is down.
    ASSERT_EQ(VCI_Transmit(kType, 0, 0, &frame, 1), 1);
  }
  server = Server(port);
  frame = MakeFrame(2, 2, 2);
  bool through = false;
  // Frames sent before the link is back may be lost, so the frame is sent again on every try and
  // only id 2 counts as proof.
  for (int tries = 0; tries < 500 && !through; ++tries) {  // until the link is back
    VCI_Transmit(kType, 0, 0, &frame, 1);
    CANFrame got{};
    through = peer->Receive(&got, 1, 10) == 1 && got.id == 2;
  }
  EXPECT_TRUE(through);
  const CANFrame back = MakeFrame(3, 3, 3);
  ASSERT_EQ(peer->Transmit(&back, 1), 1);
  // The receiving direction must work on the new connection too.
  const auto received = ConverterReceives(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameFrame(received[0], back));
}

TEST_F(NetworkConverterTest, AnUnreachableConverterFailsToStartButKeepsTrying) {
  auto listener = std::make_unique<Listener>();
  const std::uint16_t port = listener->Port();
  // The port came free a moment ago, so the connect is refused at once.
  listener.reset();  // nothing listens there now
  EXPECT_EQ(StartConverter("127.0.0.1", port), 0u);
  const CANFrame frames[4] = {MakeFrame(1, 1), MakeFrame(2, 1), MakeFrame(0x800, 1),
                              MakeFrame(3, 1)};
  // The 0x800 id is past the 11-bit range of a standard frame, so the call stops there and reports
  // the 2 frames before it, without waiting for a server.
  EXPECT_EQ(VCI_Transmit(kType, 0, 0, frames, 4), 2);  // up to the invalid frame; never waits
  auto server = Server(port);
  auto peer = Peer();
  bool through = false;
  for (int tries = 0; tries < 500 && !through; ++tries) {
    // The converter keeps reconnecting in the background; resending the first frame shows when it
    // has found the new server.
    VCI_Transmit(kType, 0, 0, frames, 1);
    CANFrame got{};
    through = peer->Receive(&got, 1, 10) == 1;
  }
  EXPECT_TRUE(through);
}

TEST_F(NetworkConverterTest, BitTimingIsDroppedOnceTheServerRefusesIt) {
  Listener listener;
  bool started = false;
  // StartConverter blocks through the handshake, so it runs on its own thread while the test plays
  // the server; started is read only after the join.
  std::thread bridge([&] { started = StartConverter("127.0.0.1", listener.Port()) == 1; });

  auto first = listener.Accept();
  ASSERT_TRUE(first);
  first->Write("< hi >");
  EXPECT_EQ(first->ReadUntil(">"), "< can0 B 1000000 0 0 0 0 0 0 0 >");
  first->Write("< error could not set bit timing >");
  // After the refusal the converter connects again, and on the second connection it sends no B
  // command, going straight to open and rawmode.
  first.reset();  // socketcand closes after a refusal

  auto second = listener.Accept();
  ASSERT_TRUE(second);
  second->Write("< hi >");
  EXPECT_EQ(second->ReadUntil(">"), "< open can0 >");
  second->Write("< ok >");
  EXPECT_EQ(second->ReadUntil(">"), "< rawmode >");
  second->Write("< ok >");
  bridge.join();
  EXPECT_TRUE(started);

  // Garbage from the server: only the well-formed frames arrive, unchanged.
  second->Write("< frame 123 1.000000 11 22 >< frame 123 1.0 112 >< frame 1 x 11 >"
                "< frame 7 1.000000 010203040506070809 >" + std::string(5000, '<') + ">" +
                "< send 1 0 >< error 1 1.000000 >< frame 12345678 2.000100 AABB >\n");
  const auto received = ConverterReceives(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].id, 0x123u);
  EXPECT_EQ(received[0].length, 2);
  EXPECT_EQ(received[0].data[0], 0x11);
  EXPECT_EQ(received[0].data[1], 0x22);
  EXPECT_EQ(received[1].id, 0x12345678u);
  EXPECT_EQ(received[1].extended, 1);
  // The time 2.000100 s becomes 20001, so the timestamp counts in steps of 100 us: 2.0001 / 0.0001
  // = 20001.
  EXPECT_EQ(received[1].timestamp, 20001u);
  // A short check, 20 tries of 10 ms, that nothing else comes out of the garbage.
  EXPECT_EQ(ConverterReceives(1, 20).size(), 0u);

  const CANFrame frame = Extended(0x1AAAAAAA, 2, 0xF1);
  ASSERT_EQ(VCI_Transmit(kType, 0, 0, &frame, 1), 1);
  // Outgoing frames go out as send with the id in uppercase hex, the length, and each byte.
  EXPECT_EQ(second->ReadUntil(">"), "< send 1AAAAAAA 2 F1 F1 >");
}

TEST_F(NetworkConverterTest, ChannelsBeyondTheFirstAndOversizedLocalPortsAreRefused) {
  // Device 1 with a local port of 70000, past 16 bits, is refused.
  EXPECT_EQ(VCI_OpenDevice(kType, 1, 70000), 0u);
  ASSERT_EQ(VCI_OpenDevice(kType, 0, 0), 1u);
  DWORD port = 1;
  // Channel 1, reference number 2 and a null pointer are each refused on the open device.
  EXPECT_EQ(VCI_SetReference(kType, 0, 1, 1, &port), 0u);
  EXPECT_EQ(VCI_SetReference(kType, 0, 0, 2, &port), 0u);
  EXPECT_EQ(VCI_SetReference(kType, 0, 0, 0, nullptr), 0u);
  const CANFrame frame = MakeFrame(1, 1);
  // Channel 1 is refused outright with -1; channel 0 is open but not started, so nothing is taken.
  EXPECT_EQ(VCI_Transmit(kType, 0, 1, &frame, 1), -1);
  EXPECT_EQ(VCI_Transmit(kType, 0, 0, &frame, 1), 0);  // not started
}

}  // namespace
}  // namespace orbalink
