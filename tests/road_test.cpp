// The road of one write and the road back: bytes an application writes to a
// virtual COM port reach the mapped CAN bus as frames whose identifier is the
// COM number, and frames from the bus come back out of the port.
#include <testing/e2e_machine.h>

#include <string>

namespace e2e {
namespace {

class Road : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    InstallDevices(2);
    ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
    const VComMapItem items[] = {Mapping(5, kVirtualBus, 0, 0), Mapping(6, kVirtualBus, 0, 0)};
    ASSERT_EQ(QAddVComMap(items, 2), 1);
    peer = Peer(0, 0);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }

  std::shared_ptr<orbalink::BusNode> peer;
};

TEST_F(Road, OneWriteBecomesOneFrameWithTheComNumberAsIdentifier) {
  Application app(5);
  ASSERT_TRUE(app.Open());
  EXPECT_EQ(app.Write("hello"), 5u);
  const auto frames = ReceiveFrames(*peer, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 5u);
  EXPECT_EQ(frames[0].length, 5);
  EXPECT_EQ(frames[0].extended, 0);
  EXPECT_EQ(frames[0].remote, 0);
  EXPECT_EQ(std::string(frames[0].data, frames[0].data + 5), "hello");
  EXPECT_TRUE(Eventually([] { return Record(5)->TxBytes.load() == 5; }));
}

TEST_F(Road, FramesFromThePeerComeOutOfThePortInOrder) {
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(200));
  const std::string text = "the quick brown fox jumps over the lazy dog";
  SendBytes(*peer, 5, text);
  EXPECT_EQ(app.ReadExactly(text.size()), text);
  EXPECT_TRUE(Eventually([] { return Record(5)->RxBytes.load() == 43; }));
  SendBytes(*peer, 5, "again");
  EXPECT_EQ(app.ReadExactly(5), "again");
  EXPECT_TRUE(Eventually([] { return Record(5)->RxBytes.load() == 48; }));
}

TEST_F(Road, InterleavedFramesOfTwoPortsReachTheirOwnPorts) {
  Application com5(5);
  Application com6(6);
  ASSERT_TRUE(com5.Open() && com6.Open());
  ASSERT_TRUE(com5.SetReadTimeout(200) && com6.SetReadTimeout(200));
  Send(*peer, {Frame(5, "aaaaaaaa"), Frame(6, "bbbbbbbb"), Frame(5, "cc"), Frame(6, "dddddddd"),
               Frame(6, "e"), Frame(5, "ff")});
  EXPECT_EQ(com5.ReadExactly(12), "aaaaaaaaccff");
  EXPECT_EQ(com6.ReadExactly(17), "bbbbbbbbdddddddde");
  EXPECT_TRUE(Eventually([] { return Record(5)->RxBytes.load() == 12; }));
  EXPECT_TRUE(Eventually([] { return Record(6)->RxBytes.load() == 17; }));
}

TEST_F(Road, FrameForAnUnmappedIdentifierReachesNoPort) {
  Application com5(5);
  Application com6(6);
  ASSERT_TRUE(com5.Open() && com6.Open());
  ASSERT_TRUE(com5.SetReadTimeout(100) && com6.SetReadTimeout(100));
  // The frame for port 5 behind it shows when the one for 7 has been handled.
  Send(*peer, {Frame(7, "nobody"), Frame(5, "marker")});
  EXPECT_EQ(com5.ReadExactly(6), "marker");
  EXPECT_EQ(com5.ReadExactly(1, 2), "");
  EXPECT_EQ(com6.ReadExactly(1, 2), "");
  EXPECT_EQ(Record(5)->RxBytes.load(), 6);
  EXPECT_EQ(Record(6)->RxBytes.load(), 0);
}

}  // namespace
}  // namespace e2e
