// The road of one write and the road back: bytes an application writes to a
// virtual COM port reach the mapped CAN bus as frames whose identifier is the
// COM number, and frames from the bus come back out of the port.
#include "e2e_machine.h"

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
  EXPECT_EQ(Record(5)->TxBytes.load(), 5);
}

}  // namespace
}  // namespace e2e
