// A port mapped to the network CAN converter (type 12) pointed at the bus
// server: its bytes reach a node of the served virtual bus as frames, and
// the node's frames come back out of the port, through the real bridge,
// Orbalink's socketcand client and the server.
#include <testing/e2e_machine.h>

#include <socketcand/bus_server.h>

#include <memory>
#include <string>

namespace e2e {
namespace {

constexpr BYTE kNetworkConverter = 12;

class NetworkRoad : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    socketcand::ServerSettings settings;
    settings.port = 0;
    server = std::make_unique<socketcand::BusServer>(settings);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    peer = Peer(0, 0);  // the server's bus can0

    InstallDevices(1);
    ASSERT_EQ(InstallPorts({5}), (std::vector<DWORD>{5}));
    VComMapItem item = Mapping(5, kNetworkConverter, 0, 0);
    item.IPAddr = "127.0.0.1";
    item.DevPort = server->Port();
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }
  void TearDown() override {
    Machine::TearDown();
    server->Stop();
  }

  std::unique_ptr<socketcand::BusServer> server;
  std::shared_ptr<orbalink::BusNode> peer;
};

TEST_F(NetworkRoad, BytesOfAPortReachTheRemoteBusAndComeBack) {
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(200));
  const std::string text = "over the network and back";
  EXPECT_EQ(app.Write(text), text.size());
  const auto frames = ReceiveFrames(*peer, 4);
  ASSERT_EQ(frames.size(), 4u);
  std::string carried;
  for (const CANFrame& frame : frames) {
    EXPECT_EQ(frame.id, 5u);
    EXPECT_EQ(frame.extended, 0);
    carried.append(frame.data, frame.data + frame.length);
  }
  EXPECT_EQ(carried, text);

  SendBytes(*peer, 5, "reply from the bus");
  EXPECT_EQ(app.ReadExactly(18), "reply from the bus");
  EXPECT_TRUE(Eventually([] { return Record(5)->RxBytes.load() == 18; }));
  EXPECT_EQ(Record(5)->TxBytes.load(), static_cast<LONG>(text.size()));
}

}  // namespace
}  // namespace e2e
