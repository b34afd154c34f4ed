// A port mapped to an SLCAN adapter (type 0x41) whose tty is a bus's SLCAN
// terminal (dev/can0): its bytes reach a node of the bus as frames and the
// node's frames come back out of the port, through the real bridge, Orbalink's
// SLCAN back end, the terminal and the bus's SLCAN face.
#include <testing/e2e_machine.h>

#include <slcan/face_service.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace e2e {
namespace {

constexpr BYTE kSlcanAdapter = 0x41;

class SlcanRoad : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    dir = std::filesystem::temp_directory_path() / ("slcan-road-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    faces = std::make_unique<slcan::FaceService>(dir, slcan::FaceSettings{},
                                                      [](const std::string&) {});
    peer = Peer(0, 0);  // bus can0

    InstallDevices(1);
    ASSERT_EQ(InstallPorts({5}), (std::vector<DWORD>{5}));
    VComMapItem item = Mapping(5, kSlcanAdapter, 0, 0);
    item.DevName = (dir / "dev" / "can0").string();
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }
  void TearDown() override {
    Machine::TearDown();
    faces.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::unique_ptr<slcan::FaceService> faces;
  std::shared_ptr<orbalink::BusNode> peer;
};

TEST_F(SlcanRoad, BytesOfAPortReachTheBusThroughItsSlcanTerminalAndComeBack) {
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(200));
  const std::string text = "over an SLCAN tty and back";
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
