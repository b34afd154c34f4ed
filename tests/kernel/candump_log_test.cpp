// A log written by candump -l from a kernel interface, replayed by the
// manager's replay into a port mapped to the virtual bus: the port gets its
// frames' bytes in order.
#include "can_utils.h"

#include <testing/e2e_machine.h>
#include <traffic/candump_file.h>
#include <traffic/channel_sink.h>
#include <traffic/replay_thread.h>
#include <vcan_interface.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {
namespace {

using kernel_test::Child;
using kernel_test::RunTool;

constexpr char kInterface[] = "lvlog0";

// Receivers the kernel has registered on an interface (raw sockets bound to it).
int Receivers(const std::string& interface) {
  std::ifstream list("/proc/net/can/rcvlist_all");
  int count = 0;
  for (std::string word; list >> word;) count += word == interface ? 1 : 0;
  return count;
}

TEST_F(Machine, CandumpLogReplaysIntoAMappedPort) {
  orbalink::testing::VcanInterface vcan(kInterface);
  ASSERT_EQ(vcan.Reason(), "");
  const auto dir = std::filesystem::temp_directory_path() / ("candump-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    const int before = Receivers(kInterface);
    Child candump({"sh", "-c", "cd '" + dir.string() + "' && exec candump -l " + kInterface});
    ASSERT_TRUE(Eventually([&] { return Receivers(kInterface) > before; }));
    for (const char* frame : {"005#66726F6D", "009#6F74686572", "005#2063616E64756D70",
                              "005#206C6F67"}) {
      ASSERT_EQ(RunTool({"cansend", kInterface, frame}), 0);
    }
  }  // candump ends on SIGTERM and closes its log
  std::string file;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) file = entry.path();
  name_traffic::CandumpLog log;
  ASSERT_TRUE(name_traffic::ReadCandumpFile(file, log)) << file;
  std::filesystem::remove_all(dir);
  ASSERT_EQ(log.frames.size(), 4u);
  EXPECT_EQ(log.skipped, 0u);
  EXPECT_EQ(log.frames[0].interface, kInterface);

  InstallDevices(1);
  ASSERT_EQ(InstallPorts({5}), (std::vector<DWORD>{5}));
  const VComMapItem item = Mapping(5, kVirtualBus, 0, 0);
  ASSERT_EQ(QAddVComMap(&item, 1), 1);
  ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(200));
  name_traffic::ReplayThread replay(name_traffic::OpenChannelSink({kVirtualBus, 0, 0}, 1000000),
                                    log.frames, name_traffic::ReplayTiming::kRecorded);
  EXPECT_EQ(app.ReadExactly(16), "from candump log");
  EXPECT_TRUE(Eventually([&] { return replay.Done(); }));
  EXPECT_EQ(replay.Sent(), 4u);
}

}  // namespace
}  // namespace e2e
