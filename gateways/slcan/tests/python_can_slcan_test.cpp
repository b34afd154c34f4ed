// python-can's slcan interface (Debian's python3-can, run by /usr/bin/python3
// in a child process) joins a virtual bus through the bus's SLCAN terminal
// (dev/can0) and exchanges standard, extended and zero-length frames, and
// 1000 frames in order each way, with a node of the bus.
#include "bus_face.h"

#include <slcan/face_service.h>

#include <orbalink/virtual_bus.h>

#include <testing/child_process.h>

#include <testing/can_frames.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace slcan {
namespace {

using lorvik_testing::DataFrame;

// The python peer's own lines ("peer: ..."), skipping python-can's notes.
std::string PeerLine(ChildProcess& child) {
  // Skips any line without the "peer: " prefix and returns the rest after its six characters. An
  // empty line is taken as the end of the child's output and returned as "(end)", so a comparison
  // fails with that text instead of waiting forever.
  for (;;) {
    const std::string line = child.ReadLine();
    if (line.empty() || line.starts_with("peer: ")) {
      return line.empty() ? "(end)" : line.substr(6);
    }
  }
}

// Makes at most 1000 receives of up to 10 ms each, so it gives up after about ten seconds with
// fewer frames than asked. A whole batch is appended at a time, so it can also return more than
// `count`. Negative receive results add nothing.
std::vector<CANFrame> ReceiveCount(orbalink::BusNode& node, std::size_t count) {
  std::vector<CANFrame> got;
  CANFrame batch[64];
  for (int tries = 0; tries < 1000 && got.size() < count; ++tries) {
    const LONG n = node.Receive(batch, 64, 10);
    got.insert(got.end(), batch, batch + std::max<LONG>(n, 0));
  }
  return got;
}

TEST(PythonCanSlcanTest, PythonCanJoinsAVirtualBusThroughItsTerminal) {
  // Set before the service and the peer node are created so that both run without pacing.
  setenv("ORBALINK_PACING", "off", 1);
  const auto dir =
      std::filesystem::temp_directory_path() / ("slcan-python-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  FaceSettings settings;
  // Default settings publish the terminal under dev/can0, and the service's log lines are
  // discarded.
  FaceService service(dir, settings, [](const std::string&) {});
  auto peer = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                      std::chrono::nanoseconds(1000), false);

  // The first three frames are a standard one, an extended one and a zero-length one. After them
  // come 1000 frames numbered in two big-endian bytes, so frame 258 carries 01 02 and python
  // prints "100 s 0102".
  std::vector<CANFrame> toPython = {DataFrame(0x123, false, {0x11, 0x22, 0x33, 0x44}),
                                    DataFrame(0x1AAAAAAA, true, {0xAB}),
                                    DataFrame(0x7FF, false, {})};
  for (int i = 0; i < 1000; ++i) {
    toPython.push_back(DataFrame(0x100, false, {static_cast<BYTE>(i >> 8), static_cast<BYTE>(i)}));
  }
  // The script gets the terminal's path and the number of frames it should wait for (1003) before
  // it sends its own.
  ChildProcess python("/usr/bin/python3", {PYTHON_CAN_SLCAN_PEER, (dir / "dev" / "can0").string(),
                                           std::to_string(toPython.size())});
  ASSERT_EQ(PeerLine(python), "ready");
  // After "ready", python sends one frame with id 0x7AB carrying the five bytes of "hello".
  const auto hello = ReceiveCount(*peer, 1);
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0].id, 0x7ABu);
  EXPECT_EQ(std::string(hello[0].data, hello[0].data + hello[0].length), "hello");
  for (const CANFrame& frame : toPython) {
    ASSERT_EQ(peer->Transmit(&frame, 1), 1);
  }
  // Python reports each frame as hex id, "s" or "x" for standard or extended, then the data in
  // lowercase hex, which is empty for a zero-length frame.
  EXPECT_EQ(PeerLine(python), "123 s 11223344");
  EXPECT_EQ(PeerLine(python), "1AAAAAAA x ab");
  EXPECT_EQ(PeerLine(python), "7FF s ");
  for (int i = 0; i < 1000; ++i) {
    char expected[24];
    std::snprintf(expected, sizeof expected, "100 s %04x", i);
    ASSERT_EQ(PeerLine(python), expected) << "frame " << i;
  }
  EXPECT_EQ(PeerLine(python), "sent");
  EXPECT_EQ(python.Finish(), 0);

  // Python's 1003 frames must arrive in the order sent: three special ones, then 1000 with id
  // 0x200.
  const auto fromPython = ReceiveCount(*peer, 1003);
  ASSERT_EQ(fromPython.size(), 1003u);
  EXPECT_EQ(fromPython[0].id, 0x321u);
  EXPECT_EQ(fromPython[0].length, 3);
  EXPECT_EQ(fromPython[1].id, 0x1BBBBBBBu);
  EXPECT_EQ(fromPython[1].extended, 1);
  EXPECT_EQ(fromPython[1].data[7], 0xFF);
  EXPECT_EQ(fromPython[2].id, 0x10u);
  EXPECT_EQ(fromPython[2].length, 0);
  for (int i = 0; i < 1000; ++i) {
    const CANFrame& frame = fromPython[static_cast<std::size_t>(3 + i)];
    ASSERT_EQ(frame.id, 0x200u);
    // Rebuilds the frame number from its two bytes, for example 0x01 * 256 + 0x02 = 258.
    ASSERT_EQ(frame.data[0] * 256 + frame.data[1], i) << "frame " << i;
  }
  // Nothing was lost toward the terminal, although 1003 frames were sent without pause.
  EXPECT_EQ(service.Find("can0")->Counters().framesLost.load(), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace slcan
