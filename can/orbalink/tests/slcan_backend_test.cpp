// SLCAN adapter (type 0x41) against simulated adapters on pseudo-terminals:
// the bit rate commands, frames both ways through the VCI functions with
// each kind of adapter (plain, slow, answering CR), the error bell, a frame
// broken off, status flags, and an adapter unplugged and plugged back.
#include <bus_test_support.h>
#include "slcan_adapter_sim.h"
#include "slcan_link.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace orbalink {
namespace {

using testing::SlcanAdapterSim;
using test::MakeFrame;
using test::SameFrame;

// The SLCAN device type used by every VCI call in this file.
constexpr DWORD kType = 0x41;

// The process id in the link name keeps concurrent test runs from sharing a pseudo-terminal link.
std::filesystem::path TtyLink(const char* name) {
  return std::filesystem::temp_directory_path() /
         ("slcan-" + std::to_string(getpid()) + "-" + name);
}

// Opens type 0x41 device 0 on tty with the timing pair; VCI_StartCAN's result.
DWORD StartAdapter(const std::string& tty, BYTE timing0 = 0x00, BYTE timing1 = 0x14) {
  EXPECT_EQ(VCI_OpenDevice(kType, 0, 0), 1u);
  EXPECT_EQ(VCI_SetReference(kType, 0, 0, 0, const_cast<char*>(tty.c_str())), 1u);
  // The timing pair goes in the fifth and sixth fields, and the rest stay the same for every test.
  const CANInitConfig config{0, 0xFFFFFFFF, 0, 1, timing0, timing1, 0};
  EXPECT_EQ(VCI_InitCAN(kType, 0, 0, &config), 1u);
  return VCI_StartCAN(kType, 0, 0);
}

// Up to 50 receives of 100 ms each, about five seconds in all; the result may hold fewer than
// count frames, which the caller's size check reports.
std::vector<CANFrame> ReceiveCount(std::size_t count) {
  std::vector<CANFrame> got;
  CANFrame buffer[16];
  for (int tries = 0; got.size() < count && tries < 50; ++tries) {
    const LONG n = VCI_Receive(kType, 0, 0, buffer, 16, 100);
    got.insert(got.end(), buffer, buffer + std::max<LONG>(n, 0));
  }
  return got;
}

// Covers all four combinations of standard/extended and data/remote, including a remote frame of
// length 0.
std::vector<CANFrame> SampleFrames() {
  CANFrame standard = MakeFrame(0x123, 8, 0xA5);
  CANFrame extended = MakeFrame(0x1ABCDEF0, 3, 0x5A);
  extended.extended = 1;
  CANFrame remote = MakeFrame(0x7FF, 2);
  remote.remote = 1;
  CANFrame extendedRemote = MakeFrame(0x10000, 0);
  extendedRemote.remote = extendedRemote.extended = 1;
  return {standard, extended, remote, extendedRemote};
}

// kDropsMidFrame is left out of the instantiation because it breaks the first frame; it has its
// own test below.
class SlcanBackendTest : public ::testing::TestWithParam<SlcanAdapterSim::Variant> {
 protected:
  void TearDown() override { VCI_CloseDevice(kType, 0); }
};

TEST_P(SlcanBackendTest, FramesGoBothWays) {
  SlcanAdapterSim sim(TtyLink("both"), GetParam());
  // "@115200" gives the tty a speed; without it the link is opened with none, as in the other
  // tests.
  ASSERT_EQ(StartAdapter(sim.Link().string() + "@115200"), 1u);
  EXPECT_TRUE(sim.ChannelOpen());
  const std::vector<CANFrame> frames = SampleFrames();
  EXPECT_EQ(VCI_Transmit(kType, 0, 0, frames.data(), static_cast<ULONG>(frames.size())),
            static_cast<LONG>(frames.size()));
  // The sim reads on its own thread, so the test waits for all four frames instead of checking at
  // once.
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Sent().size() == frames.size(); }));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(SameFrame(sim.Sent()[i], frames[i])) << i;
  }
  for (const CANFrame& frame : frames) {
    sim.Inject(frame);
  }
  const std::vector<CANFrame> got = ReceiveCount(frames.size());
  ASSERT_EQ(got.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(SameFrame(got[i], frames[i])) << i;
  }
  VCI_CloseDevice(kType, 0);
  // Closing the device makes the backend send C, which the sim shows as the channel no longer
  // open.
  EXPECT_TRUE(sim.WaitUntil([&] { return !sim.ChannelOpen(); }));  // C on stop
}

INSTANTIATE_TEST_SUITE_P(Adapters, SlcanBackendTest,
                         ::testing::Values(SlcanAdapterSim::Variant::kPlain,
                                           SlcanAdapterSim::Variant::kSlow,
                                           SlcanAdapterSim::Variant::kAnswersCr));

TEST(SlcanBackend, SetsTheNearestBitRateBeforeOpening) {
  struct Case {
    BYTE timing0, timing1;
    int code;
  };
  // The expected codes are 0 for 10k, 4 for 125k, 6 for 500k, 7 for 800k and 8 for 1M. The last
  // timing pair is not a listed rate: 727k lies nearer 800k than 500k, so code 7 is chosen.
  const Case cases[] = {
      {0x00, 0x14, 8},  // 1M
      {0x00, 0x1C, 6},  // 500k
      {0x03, 0x1C, 4},  // 125k
      {0x31, 0x1C, 0},  // 10k
      {0x00, 0x17, 7},  // 11 quanta of 125 ns: 727k, nearest 800k
  };
  for (const Case& c : cases) {
    SlcanAdapterSim sim(TtyLink("rate"));
    ASSERT_EQ(StartAdapter(sim.Link(), c.timing0, c.timing1), 1u);
    EXPECT_EQ(sim.BitrateCode(), c.code);
    // Only the first three commands are compared, because status queries follow once the channel
    // is open.
    std::vector<std::string> commands = sim.Commands();  // then status queries (F)
    commands.resize(std::min<std::size_t>(commands.size(), 3));
    EXPECT_EQ(commands, (std::vector<std::string>{"C", "S" + std::to_string(c.code), "O"}));
    VCI_CloseDevice(kType, 0);
  }
}

TEST(SlcanBackend, NoAdapterFailsTheStartAndABadBaudIsRefused) {
  // No pseudo-terminal exists behind this path, so the start fails.
  EXPECT_EQ(StartAdapter(TtyLink("missing")), 0u);
  VCI_CloseDevice(kType, 0);
  SlcanAdapterSim sim(TtyLink("baud"));
  EXPECT_EQ(StartAdapter(sim.Link().string() + "@12345"), 0u);
  VCI_CloseDevice(kType, 0);
  // The baud 12345 is refused before anything is written, so the sim receives no command at all.
  EXPECT_TRUE(sim.Commands().empty());
}

class SlcanLinkTest : public ::testing::Test {
 protected:
  // The link is built directly from the port path with no speed, skipping the VCI device layer.
  std::unique_ptr<SlcanLink> Start(SlcanAdapterSim& sim) {
    SlcanPort port;
    port.path = sim.Link();
    auto link = std::make_unique<SlcanLink>(port, "test adapter");
    EXPECT_TRUE(link->Start());
    return link;
  }
};

TEST_F(SlcanLinkTest, RefusedFramesAreCountedAndLaterOnesGoOn) {
  SlcanAdapterSim sim(TtyLink("bell"));
  auto link = Start(sim);
  const CANFrame frame = MakeFrame(0x42, 1, 7);
  sim.RefuseFrames(true);
  // A frame answered with BEL is still taken by Transmit; the refusal shows up only later, in
  // framesRefused, once the answers are read.
  EXPECT_EQ(link->Transmit(&frame, 1), 1);
  EXPECT_EQ(link->Transmit(&frame, 1), 1);
  ASSERT_TRUE(sim.WaitUntil([&] { return link->ErrorInfo().framesRefused == 2; }));
  sim.RefuseFrames(false);
  EXPECT_EQ(link->Transmit(&frame, 1), 1);
  // Only the frame sent after refusal is switched off reaches Sent, and the refused count stays at
  // 2.
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Sent().size() == 1; }));
  EXPECT_EQ(link->ErrorInfo().framesRefused, 2u);
}

TEST_F(SlcanLinkTest, AFrameBrokenOffIsSkippedAndTheNextOneRead) {
  SlcanAdapterSim sim(TtyLink("drop"), SlcanAdapterSim::Variant::kDropsMidFrame);
  auto link = Start(sim);
  CANFrame got[4];
  sim.Inject(MakeFrame(0x100, 8, 1));  // breaks off after half its line, then silence
  // The broken-off line and the silence after it yield no frame within 300 ms.
  EXPECT_EQ(link->Receive(got, 4, 300), 0);
  sim.Inject(MakeFrame(0x200, 2, 2));
  ASSERT_EQ(link->Receive(got, 4, 2000), 1);
  EXPECT_TRUE(SameFrame(got[0], MakeFrame(0x200, 2, 2)));
  // Six bytes with non-hex characters after the type letter make a malformed line. The next line,
  // "t3001FF", is id 0x300 with one data byte.
  sim.SendRaw(std::string("t3\x01\xfe\xff\r", 6));  // garbage
  sim.SendRaw("t3001FF\r");
  ASSERT_EQ(link->Receive(got, 4, 2000), 1);
  EXPECT_EQ(got[0].id, 0x300u);
  // At least the broken-off line and the garbage line are counted as malformed.
  EXPECT_GE(link->ErrorInfo().malformed, 2u);
  // Status answers lost in the broken lines do not confuse later answers:
  // a refused frame is still counted as one.
  sim.RefuseFrames(true);
  const CANFrame frame = MakeFrame(0x42, 0);
  EXPECT_EQ(link->Transmit(&frame, 1), 1);
  EXPECT_TRUE(sim.WaitUntil([&] { return link->ErrorInfo().framesRefused == 1; }));
}

TEST_F(SlcanLinkTest, StatusFlagsBecomeErrorInformation) {
  SlcanAdapterSim sim(TtyLink("flags"));
  auto link = Start(sim);
  // Three flags are set at once; each is expected to be counted exactly once.
  sim.SetFlags(slcan::kErrorWarning | slcan::kBusError | slcan::kDataOverrun);
  ASSERT_TRUE(sim.WaitUntil([&] { return link->ErrorInfo().busErrors == 1; }));
  SlcanErrorInfo info = link->ErrorInfo();
  EXPECT_EQ(info.errorWarnings, 1u);
  EXPECT_EQ(info.overruns, 1u);
  sim.SetFlags(slcan::kErrorPassive);
  // The wait ends once the flags read back as only error passive. busErrors then still reads 1, so
  // a flag that goes away does not reset its counter.
  ASSERT_TRUE(sim.WaitUntil([&] { return link->ErrorInfo().flags == slcan::kErrorPassive; }));
  info = link->ErrorInfo();
  EXPECT_EQ(info.errorPassives, 1u);
  EXPECT_EQ(info.busErrors, 1u);
}

TEST_F(SlcanLinkTest, AnUnpluggedAdapterIsOpenedAgainWhenItIsBack) {
  SlcanAdapterSim sim(TtyLink("unplug"));
  auto link = Start(sim);
  const CANFrame frame = MakeFrame(0x55, 4, 0x55);
  sim.Unplug();
  // The link notices on its own that the adapter is gone, so the test waits for it.
  ASSERT_TRUE(sim.WaitUntil([&] { return !link->Connected(); }));
  // While disconnected, Transmit takes nothing and the caller keeps the frame.
  EXPECT_EQ(link->Transmit(&frame, 1), 0);  // not taken while it is away
  sim.Plug();
  ASSERT_TRUE(sim.WaitUntil([&] { return link->Connected(); }));
  // The link reopened the channel on the new terminal, and reopened counts that single return.
  EXPECT_TRUE(sim.ChannelOpen());
  EXPECT_EQ(link->ErrorInfo().reopened, 1u);
  EXPECT_EQ(link->Transmit(&frame, 1), 1);
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Sent().size() == 1; }));
  sim.Inject(frame);
  CANFrame got;
  ASSERT_EQ(link->Receive(&got, 1, 2000), 1);
  EXPECT_TRUE(SameFrame(got, frame));
}

}  // namespace
}  // namespace orbalink
