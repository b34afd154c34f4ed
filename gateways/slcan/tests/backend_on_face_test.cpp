// Orbalink's SLCAN back end (type 0x41) on a bus's SLCAN terminal: our two
// halves of the protocol against each other. A channel of type 0x41 opened
// on dev/can0 exchanges standard, extended and remote frames with a node of
// bus can0, at the rate the channel asks, and leaves the bus when closed.
#include <slcan/face_service.h>

#include <orbalink/orbalink.h>
#include <orbalink/virtual_bus.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace slcan {
namespace {

constexpr DWORD kSlcanType = 0x41;

CANFrame Frame(ULONG id, bool extended, bool remote, BYTE length) {
  CANFrame frame{};
  frame.id = id;
  frame.extended = extended ? 1 : 0;
  frame.remote = remote ? 1 : 0;
  frame.length = length;
  for (BYTE i = 0; i < 8; ++i) frame.data[i] = static_cast<BYTE>(id + i);
  return frame;
}

bool Same(const CANFrame& a, const CANFrame& b) {
  return a.id == b.id && a.extended == b.extended && a.remote == b.remote &&
         a.length == b.length && (a.remote || std::equal(a.data, a.data + a.length, b.data));
}

TEST(SlcanBackendOnFace, FramesCrossBetweenAChannelAndANodeOfTheBus) {
  setenv("ORBALINK_PACING", "off", 1);
  const auto dir =
      std::filesystem::temp_directory_path() / ("slcan-both-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  FaceService service(dir, FaceSettings{}, [](const std::string&) {});
  auto node = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                      std::chrono::nanoseconds(1000), false);

  const std::string tty = (dir / "dev" / "can0").string();
  ASSERT_EQ(VCI_OpenDevice(kSlcanType, 0, 0), 1u);
  ASSERT_EQ(VCI_SetReference(kSlcanType, 0, 0, 0, const_cast<char*>(tty.c_str())), 1u);
  const CANInitConfig config{0, 0xFFFFFFFF, 0, 1, 0x00, 0x1C, 0};  // 500 kbit/s
  ASSERT_EQ(VCI_InitCAN(kSlcanType, 0, 0, &config), 1u);
  ASSERT_EQ(VCI_StartCAN(kSlcanType, 0, 0), 1u);

  const std::vector<CANFrame> frames = {
      Frame(0x123, false, false, 8), Frame(0x1ABCDEF, true, false, 3),
      Frame(0x7FF, false, true, 2), Frame(0x1000, true, true, 0), Frame(0x0, false, false, 0)};
  const auto left = [&](std::size_t count) { return static_cast<ULONG>(frames.size() - count); };
  ASSERT_EQ(VCI_Transmit(kSlcanType, 0, 0, frames.data(), static_cast<ULONG>(frames.size())),
            static_cast<LONG>(frames.size()));
  std::vector<CANFrame> got(frames.size());
  std::size_t count = 0;
  for (int tries = 0; count < frames.size() && tries < 100; ++tries) {
    count += static_cast<std::size_t>(
        std::max<LONG>(node->Receive(got.data() + count, left(count), 20), 0));
  }
  ASSERT_EQ(count, frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(Same(got[i], frames[i])) << i;
  }

  ASSERT_EQ(node->Transmit(frames.data(), static_cast<ULONG>(frames.size())),
            static_cast<LONG>(frames.size()));
  count = 0;
  for (int tries = 0; count < frames.size() && tries < 100; ++tries) {
    count += static_cast<std::size_t>(
        std::max<LONG>(VCI_Receive(kSlcanType, 0, 0, got.data() + count, left(count), 20), 0));
  }
  ASSERT_EQ(count, frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(Same(got[i], frames[i])) << i;
  }

  // Closed, the channel sends C and lets the terminal go.
  EXPECT_EQ(VCI_CloseDevice(kSlcanType, 0), 1u);
  for (int tries = 0; service.ActivePrograms() != 0 && tries < 200; ++tries) {
    usleep(10000);
  }
  EXPECT_EQ(service.ActivePrograms(), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace slcan
