// Start and stop of the service with more than one CAN channel, a start that
// fails on one channel and rolls the others back, and a restart.
#include <testing/e2e_machine.h>

#include <orbalink/orbalink.h>

#include <string>

namespace e2e {
namespace {

// A bridge node that has left its channel's device shows as an unknown device.
bool DeviceClosed(DWORD index) { return VCI_GetReceiveNum(kVirtualBus, index, 0) == -1; }

class Service : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    InstallDevices(3);
    ASSERT_EQ(InstallPorts({5, 6, 7}), (std::vector<DWORD>{5, 6, 7}));
    bus0 = Peer(0, 0);
    bus1 = Peer(0, 1);
  }

  // Opens the port at a rate that keeps the write pacing short.
  static std::unique_ptr<Application> OpenPort(int com) {
    auto app = std::make_unique<Application>(com);
    EXPECT_TRUE(app->Open() && app->SetBaudRate(115200) && app->SetReadTimeout(200));
    return app;
  }

  // The frames `peer` receives within a second, as (identifier, bytes).
  static std::vector<std::pair<ULONG, std::string>> Heard(orbalink::BusNode& peer, size_t count) {
    std::vector<std::pair<ULONG, std::string>> heard;
    for (const CANFrame& frame : ReceiveFrames(peer, count)) {
      heard.emplace_back(frame.id, std::string(frame.data, frame.data + frame.length));
    }
    return heard;
  }

  using Heard_t = std::vector<std::pair<ULONG, std::string>>;

  std::shared_ptr<orbalink::BusNode> bus0;
  std::shared_ptr<orbalink::BusNode> bus1;
};

TEST_F(Service, TwoChannelsCarryTheirOwnPortsAndStopCloses) {
  const VComMapItem items[] = {Mapping(5, kVirtualBus, 0, 0), Mapping(6, kVirtualBus, 0, 1)};
  ASSERT_EQ(QAddVComMap(items, 2), 1);
  ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  auto com5 = OpenPort(5);
  auto com6 = OpenPort(6);
  EXPECT_EQ(com5->Write("zero"), 4u);
  EXPECT_EQ(com6->Write("one"), 3u);
  EXPECT_EQ(Heard(*bus0, 2), (Heard_t{{5, "zero"}}));
  EXPECT_EQ(Heard(*bus1, 2), (Heard_t{{6, "one"}}));
  SendBytes(*bus1, 6, "back");
  EXPECT_EQ(com6->ReadExactly(4), "back");

  EXPECT_EQ(QStopVCom(), 1);
  EXPECT_TRUE(DeviceClosed(0));
  EXPECT_EQ(QStopVCom(), 1);

  ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  EXPECT_EQ(com5->Write("again"), 5u);
  EXPECT_EQ(com6->Write("more"), 4u);
  EXPECT_EQ(Heard(*bus0, 1), (Heard_t{{5, "again"}}));
  EXPECT_EQ(Heard(*bus1, 1), (Heard_t{{6, "more"}}));
  SendBytes(*bus0, 5, "home");
  EXPECT_EQ(com5->ReadExactly(4), "home");
}

TEST_F(Service, FailedChannelStopsTheChannelsStartedBeforeIt) {
  constexpr BYTE kUnknownType = 99;  // a card type Orbalink does not offer
  const VComMapItem items[] = {Mapping(5, kVirtualBus, 0, 0), Mapping(6, kUnknownType, 0, 0),
                               Mapping(7, kVirtualBus, 1, 0)};
  ASSERT_EQ(QAddVComMap(items, 3), 1);
  EXPECT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 0);
  EXPECT_TRUE(DeviceClosed(0));
  EXPECT_TRUE(DeviceClosed(1));
  // A frame on the first channel's bus reaches no bridge node.
  SendBytes(*bus0, 5, "nobody");

  ASSERT_EQ(QDelVComMap(&items[1], 1), 1);
  ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  auto com5 = OpenPort(5);
  auto com7 = OpenPort(7);
  auto bus2 = Peer(1, 0);
  EXPECT_EQ(com5->Write("five"), 4u);
  EXPECT_EQ(com7->Write("seven"), 5u);
  EXPECT_EQ(Heard(*bus0, 2), (Heard_t{{5, "five"}}));
  EXPECT_EQ(Heard(*bus2, 1), (Heard_t{{7, "seven"}}));
  EXPECT_EQ(Record(5)->RxBytes.load(), 0);
}

}  // namespace
}  // namespace e2e
