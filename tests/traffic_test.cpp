// The traffic of a running service: the frame tap sees each port's frames
// with the port they came from or went to, and a log python-can wrote plays
// back into a port.
#include <testing/e2e_machine.h>

#include <traffic/candump_file.h>
#include <traffic/channel_sink.h>
#include <traffic/replay_thread.h>
#include <traffic/tap_poller.h>

#include "python_can_test.h"

#include <filesystem>
#include <unistd.h>

namespace e2e {
namespace {

using orbalink::tap::Direction;
using orbalink::tap::Entry;

class Traffic : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    InstallDevices(1);
    ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
    const VComMapItem item = Mapping(5, kVirtualBus, 0, 0);
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }
};

TEST_F(Traffic, TheTapSeesEachFrameWithThePortItCameFromOrWentTo) {
  auto tap = name_traffic::TapPoller::Open();
  ASSERT_TRUE(tap);
  auto peer = Peer(0, 0);
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(100));
  ASSERT_EQ(app.Write("hello tap"), 9u);
  ASSERT_EQ(ReceiveFrames(*peer, 2).size(), 2u);
  SendBytes(*peer, 5, "ok");
  SendBytes(*peer, 9, "nobody");  // no port has COM9
  std::vector<Entry> seen;
  ASSERT_TRUE(Eventually([&] {
    const auto batch = tap->Poll();
    seen.insert(seen.end(), batch.entries, batch.entries + batch.count);
    return seen.size() >= 4;
  }));
  ASSERT_EQ(seen.size(), 4u);  // each frame once, though the library saw them too
  const struct {
    Direction direction;
    ULONG id;
    unsigned short port;
    std::string data;
  } expected[] = {{Direction::kTransmit, 5, 5, "hello ta"},
                  {Direction::kTransmit, 5, 5, "p"},
                  {Direction::kReceive, 5, 5, "ok"},
                  {Direction::kReceive, 9, 0, "nobody"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].direction, expected[i].direction) << i;
    EXPECT_EQ(seen[i].id, expected[i].id) << i;
    EXPECT_EQ(seen[i].port, expected[i].port) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen[i].data), seen[i].length),
              expected[i].data)
        << i;
    EXPECT_EQ(seen[i].devType, kVirtualBus);
  }
  EXPECT_EQ(app.ReadExactly(2), "ok");
}

TEST_F(Traffic, ALogPythonCanWroteReplaysIntoThePort) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("python_can_replay." + std::to_string(::getpid()) + ".log"))
                               .string();
  ASSERT_TRUE(name_traffic::test::RunPythonCan("write", file));
  name_traffic::CandumpLog log;
  ASSERT_TRUE(name_traffic::ReadCandumpFile(file, log));
  std::filesystem::remove(file);
  ASSERT_EQ(log.frames.size(), 5u);
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(100));
  // Frames for other ports (COM9, and the extended one's COM65535) do not
  // reach COM5; its own come in order at their recorded pace (40 ms in all).
  name_traffic::ReplayThread replay(name_traffic::OpenChannelSink({kVirtualBus, 0, 0}, 1000000),
                                    log.frames, name_traffic::ReplayTiming::kRecorded);
  const std::string expected = "from python-can log";
  EXPECT_EQ(app.ReadExactly(expected.size()), expected);
  EXPECT_TRUE(Eventually([&] { return replay.Done(); }));
  EXPECT_EQ(replay.Sent(), 5u);
  EXPECT_FALSE(replay.Failed());
}

}  // namespace
}  // namespace e2e
