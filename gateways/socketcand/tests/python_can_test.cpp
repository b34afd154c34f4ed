// python-can's socketcand client (Debian's python3-can, run by
// /usr/bin/python3 in a child process) as a node of a bus we serve: it joins,
// receives standard, extended and zero-length frames and 1000 frames in
// order, and sends the same kinds back.
#include <socketcand/bus_server.h>

#include <orbalink/virtual_bus.h>

#include <testing/can_frames.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace socketcand {
namespace {

using lorvik_testing::DataFrame;

// A child process whose lines beginning with "peer: " are read one by one;
// its other lines are kept for failure messages.
class Child {
 public:
  // The pipe reads the child's standard output; the command ends in 2>&1 so its errors land there
  // too. If popen fails, pipe_ is null and Line returns "(end)".
  explicit Child(const std::string& command) : pipe_(popen(command.c_str(), "r")) {}
  ~Child() { Close(); }
  std::string Line() {
    char buffer[1024];
    // fgets reads at most 1023 characters at a time, so a longer line comes in pieces.
    while (pipe_ != nullptr && std::fgets(buffer, sizeof buffer, pipe_) != nullptr) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
      }
      if (line.starts_with("peer: ")) {
        return line.substr(6);
      }
      other_ += line + "\n";
    }
    // Returned once the child's output ends, so a failed comparison prints a readable value.
    return "(end)";
  }
  const std::string& Other() const { return other_; }
  int Close() {
    // pclose gives the child's wait status, or -1 if the pipe never opened; clearing pipe_ keeps
    // the destructor from closing it a second time.
    const int status = pipe_ != nullptr ? pclose(pipe_) : -1;
    pipe_ = nullptr;
    return status;
  }

 private:
  FILE* pipe_;
  std::string other_;
};

TEST(PythonCanTest, PythonCanJoinsAVirtualBusThroughTheServer) {
  setenv("ORBALINK_PACING", "off", 1);
  ServerSettings settings;
  settings.port = 0;
  BusServer server(settings);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  auto peer = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                      std::chrono::nanoseconds(1000), false);

  std::vector<CANFrame> toPython = {DataFrame(0x123, false, {0x11, 0x22, 0x33, 0x44}),
                                    DataFrame(0x1AAAAAAA, true, {0xAB}),
                                    DataFrame(0x7FF, false, {})};
  for (int i = 0; i < 1000; ++i) {
    // Each of these frames carries i big-endian in two bytes: i = 300 gives 0x01 0x2C, which the
    // script prints as "100 012c".
    toPython.push_back(DataFrame(0x100, false, {static_cast<BYTE>(i >> 8), static_cast<BYTE>(i)}));
  }
  const auto script =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "python_can_peer.py";
  Child python("/usr/bin/python3 " + script.string() + " 127.0.0.1 " +
               std::to_string(server.Port()) + " " + std::to_string(toPython.size()) + " 2>&1");
  // Waiting for "ready" keeps frames from being sent before the Python client has joined.
  ASSERT_EQ(python.Line(), "ready") << python.Other();
  for (const CANFrame& frame : toPython) {
    ASSERT_EQ(peer->Transmit(&frame, 1), 1);
  }
  EXPECT_EQ(python.Line(), "123 11223344");
  EXPECT_EQ(python.Line(), "1AAAAAAA ab");
  // A zero-length frame prints as its id followed by an empty data field.
  EXPECT_EQ(python.Line(), "7FF ");
  for (int i = 0; i < 1000; ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "100 %04x", i);
    ASSERT_EQ(python.Line(), expected) << "frame " << i;
  }
  EXPECT_EQ(python.Line(), "sent");
  EXPECT_EQ(python.Close(), 0);

  std::vector<CANFrame> fromPython;
  // Up to 500 waits of 10 ms to gather the 3 single frames and 1000 counted ones the script sends.
  for (int tries = 0; tries < 500 && fromPython.size() < 1003; ++tries) {
    CANFrame batch[64];
    const LONG got = peer->Receive(batch, 64, 10);
    fromPython.insert(fromPython.end(), batch, batch + (got > 0 ? got : 0));
  }
  ASSERT_EQ(fromPython.size(), 1003u);
  EXPECT_EQ(fromPython[0].id, 0x321u);
  EXPECT_EQ(fromPython[0].length, 3);
  EXPECT_EQ(fromPython[0].data[2], 3);
  EXPECT_EQ(fromPython[1].id, 0x1BBBBBBBu);
  EXPECT_EQ(fromPython[1].extended, 1);
  EXPECT_EQ(fromPython[1].length, 0);
  EXPECT_EQ(fromPython[2].id, 0x10u);
  EXPECT_EQ(fromPython[2].extended, 0);
  EXPECT_EQ(fromPython[2].length, 0);
  for (int i = 0; i < 1000; ++i) {
    const CANFrame& frame = fromPython[static_cast<std::size_t>(3 + i)];
    ASSERT_EQ(frame.id, 0x200u);
    ASSERT_EQ(frame.length, 2);
    // Rebuilding the big-endian counter checks that all 1000 frames came in order.
    ASSERT_EQ(frame.data[0] * 256 + frame.data[1], i) << "frame " << i;
  }
  // Nothing the Python client sent was counted as malformed.
  EXPECT_EQ(server.Counters().malformed.load(), 0u);
}

}  // namespace
}  // namespace socketcand
