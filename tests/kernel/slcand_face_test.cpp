// The SLCAN face of the virtual bus can0 attached to the kernel by slcand,
// as a Linux user puts a bus on SocketCAN: candump and cansend on slcan0
// meet a COM port mapped to the bus, and cangen at full speed through the
// kernel's slcan driver reaches the port whole. What the face cannot hand
// on to the driver is counted.
#include "can_utils.h"
#include "stream_port.h"

#include <slcan/face_service.h>
#include <testing/e2e_machine.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace e2e {
namespace {

using kernel_test::Candump;
using kernel_test::Child;
using kernel_test::JoinedData;
using kernel_test::RawSocket;
using kernel_test::RunTool;

constexpr char kInterface[] = "slcan0";
constexpr USHORT kPort = 5;

class SlcandFace : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    faces_ = std::make_unique<slcan::FaceService>(dir_, slcan::FaceSettings{},
                                                  [](const std::string&) {});
    // slcand takes the terminal itself, not the published link to it.
    const auto terminal = std::filesystem::read_symlink(dir_ / "dev" / "can0");
    slcand_ = std::make_unique<Child>(
        std::vector<std::string>{"slcand", "-o", "-c", "-F", "-s8", terminal, kInterface});
    ASSERT_TRUE(kernel_test::InterfaceAppears(kInterface, kernel_test::seconds(10)));
    ASSERT_EQ(RunTool({"ip", "link", "set", "up", kInterface}), 0);
    InstallDevices(1);
    ASSERT_EQ(InstallPorts({kPort}), (std::vector<DWORD>{kPort}));
    const VComMapItem item = Mapping(kPort, kVirtualBus, 0, 0);
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, 16), 1);
    OpenStreamPort(kPort, app_);
  }
  void TearDown() override {
    slcand_.reset();
    Machine::TearDown();
    faces_.reset();
    std::filesystem::remove_all(dir_);
  }

  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("slcand-" + std::to_string(getpid()));
  std::unique_ptr<slcan::FaceService> faces_;
  std::unique_ptr<Child> slcand_;
  std::unique_ptr<Application> app_;
};

TEST_F(SlcandFace, CandumpAndCansendOnTheInterfaceMeetThePort) {
  Candump dump(kInterface);
  ASSERT_TRUE(dump.Listening());
  const std::string text = "COM5 on the virtual bus, seen by candump through slcand";
  ASSERT_EQ(app_->Write(text), text.size());
  const auto frames = dump.Frames(kPort, (text.size() + 7) / 8);
  EXPECT_EQ(JoinedData(frames), text);

  ASSERT_EQ(RunTool({"cansend", kInterface, "005#66726F6D"}), 0);
  ASSERT_EQ(RunTool({"cansend", kInterface, "005#20736C63616E30"}), 0);
  EXPECT_EQ(app_->ReadExactly(11), "from slcan0");
}

// cangen as fast as the driver takes frames (it waits when the driver's
// queue is full): every frame reaches the port. The other way, a port
// written at full speed: every frame reaches candump or is counted lost.
TEST_F(SlcandFace, FullSpeedBothWaysLosesNothingUncounted) {
  constexpr int kFrames = 3000;
  std::string received;
  std::thread reader([&] { received = app_->ReadExactly(kFrames * 8, 25); });
  EXPECT_EQ(RunTool({"cangen", kInterface, "-I", "5", "-L", "8", "-D", "4C6F7276696B2121", "-g", "0",
                 "-n", std::to_string(kFrames), "-p", "10"}),
            0);
  reader.join();
  std::string expected;
  for (int i = 0; i < kFrames; ++i) expected += "Lorvik!!";
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);

  // The other way a raw socket with a deep queue stands for candump, which
  // may not keep up with a full bus on a slow machine.
  const slcan::FaceCounters* counters = faces_->Counters("can0");
  ASSERT_NE(counters, nullptr);
  const auto lostBefore = counters->framesLost.load();
  RawSocket node(kInterface);
  ASSERT_TRUE(node.Ok());
  const std::string burst(64 * 1024, 'x');
  ASSERT_EQ(app_->Write(burst), burst.size());
  const std::size_t sent = burst.size() / 8;
  std::size_t got = 0;
  while (got + (counters->framesLost.load() - lostBefore) < sent) {
    const auto frame = node.Receive(std::chrono::seconds(5));
    if (!frame) break;
    got += frame->can_id == kPort ? 1 : 0;
  }
  EXPECT_EQ(node.Dropped(), 0u);
  EXPECT_EQ(got + (counters->framesLost.load() - lostBefore), sent)
      << got << " frames came, the face counted " << counters->framesLost.load() - lostBefore
      << " lost";
}

}  // namespace
}  // namespace e2e
