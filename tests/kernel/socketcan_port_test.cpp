// A COM port mapped to a SocketCAN interface (device type 0x40) under the
// running service, on a real kernel's CAN stack: what the port's program
// writes is what candump sees on the interface, what cansend and cangen put
// on it comes out of the port, a megabyte goes to a peer and back whole, and
// the interface can vanish and return under a writing program.
#include "can_utils.h"
#include "stream_port.h"

#include <testing/e2e_machine.h>
#include <vcan_interface.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace e2e {
namespace {

using kernel_test::Candump;
using kernel_test::JoinedData;
using kernel_test::RawSocket;
using kernel_test::RunTool;

constexpr char kInterface[] = "lvport0";
constexpr USHORT kPort = 5;

// Bytes without a carriage return: a read ending in one makes the driver add
// one of its own before the next read.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    bytes[i] = static_cast<char>(byte == 0x0D ? 0x0E : byte);
  }
  return bytes;
}

class SocketCanPort : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    ASSERT_EQ(vcan_.Reason(), "");
    InstallDevices(1);
    ASSERT_EQ(InstallPorts({kPort}), (std::vector<DWORD>{kPort}));
    VComMapItem item = Mapping(kPort, 0x40, 0, 0);
    item.DevName = kInterface;
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, 16), 1);
    OpenStreamPort(kPort, app_);
  }

  orbalink::testing::VcanInterface vcan_{kInterface};
  std::unique_ptr<Application> app_;
};

TEST_F(SocketCanPort, WrittenBytesShowInCandumpAndCansendFramesComeOutOfThePort) {
  Candump dump(kInterface);
  ASSERT_TRUE(dump.Listening());
  const std::string text = Pattern(301);
  ASSERT_EQ(app_->Write(text), text.size());
  const auto frames = dump.Frames(kPort, 38);
  ASSERT_EQ(frames.size(), 38u);
  for (const auto& frame : frames) {
    EXPECT_FALSE(frame.extended);
    EXPECT_FALSE(frame.remote);
  }
  EXPECT_EQ(JoinedData(frames), text);

  // A standard and an extended frame with identifier 5, in that order.
  ASSERT_EQ(RunTool({"cansend", kInterface, "005#48656C6C6F"}), 0);
  ASSERT_EQ(RunTool({"cansend", kInterface, "00000005#2C20627573"}), 0);
  EXPECT_EQ(app_->ReadExactly(10), "Hello, bus");
  EXPECT_TRUE(Eventually([] { return Record(kPort)->RxBytes.load() == 10; }));
}

// cangen at about a full bus's frame rate: every frame's bytes reach the port.
TEST_F(SocketCanPort, CangenFramesAllComeOutOfThePort) {
  constexpr int kFrames = 2000;
  std::string received;
  std::thread reader([&] { received = app_->ReadExactly(kFrames * 8, 25); });
  EXPECT_EQ(RunTool({"cangen", kInterface, "-I", "5", "-L", "8", "-D", "4C6F7276696B2121", "-g", "0.2",
                 "-n", std::to_string(kFrames), "-p", "10"}),
            0);
  reader.join();
  std::string expected;
  for (int i = 0; i < kFrames; ++i) expected += "Lorvik!!";
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

// A peer on the interface sends every frame of the port back, reading and
// writing them in batches as a busy node would: the megabyte the program
// writes comes back to it whole and in order.
TEST_F(SocketCanPort, MegabyteToAPeerAndBackLosesNothing) {
  const std::string sent = Pattern(1 << 20);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> echoed{0};
  std::atomic<std::uint32_t> peerDropped{0};
  RawSocket node(kInterface);  // bound before the first byte is written
  ASSERT_TRUE(node.Ok());
  std::thread peer([&] {
    while (!stop) {
      auto frames = node.ReceiveMany(64, std::chrono::milliseconds(50));
      std::erase_if(frames, [](const can_frame& frame) { return frame.can_id != kPort; });
      for (std::size_t at = 0; at < frames.size() && !stop;) {
        at += node.SendMany({frames.begin() + static_cast<std::ptrdiff_t>(at), frames.end()});
      }
      for (const can_frame& frame : frames) echoed += frame.can_dlc;
    }
    peerDropped = node.Dropped();
  });
  std::string received;
  std::thread reader([&] { received = app_->ReadExactly(sent.size(), 50); });
  std::size_t written = 0;
  while (written < sent.size()) {
    const DWORD n = app_->Write(sent.substr(written, 16384));
    if (n == 0) break;
    written += n;
  }
  reader.join();
  stop = true;
  peer.join();
  EXPECT_EQ(written, sent.size());
  EXPECT_EQ(peerDropped.load(), 0u);
  EXPECT_EQ(echoed.load(), sent.size());
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes came back out of order";
  SERIAL_STATUS status{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(app_->Handle(), IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &status,
                              sizeof status, &returned, nullptr));
  EXPECT_EQ(status.Errors, 0u);
}

// The interface taken down, deleted and made again while the port is
// written: the channel reports the loss and the return once each, and the
// bytes written meanwhile reach the new interface in order.
TEST_F(SocketCanPort, InterfaceDeletedAndMadeAgainLosesNoWaitingByte) {
  ::testing::internal::CaptureStdout();
  {
    Candump dump(kInterface);
    ASSERT_TRUE(dump.Listening());
    ASSERT_EQ(app_->Write("before"), 6u);
    EXPECT_EQ(JoinedData(dump.Frames(kPort, 1)), "before");
  }
  ASSERT_EQ(RunTool({"ip", "link", "set", "down", kInterface}), 0);
  ASSERT_TRUE(vcan_.Remove());
  const std::string waiting = Pattern(200);
  ASSERT_EQ(app_->Write(waiting), waiting.size());
  // Hears the interface from the moment it is made again.
  RawSocket anyInterface("");
  ASSERT_TRUE(anyInterface.Ok());
  ASSERT_TRUE(vcan_.Make());
  std::string carried;
  while (carried.size() < waiting.size()) {
    const auto frame = anyInterface.Receive(std::chrono::seconds(5));
    if (!frame) break;
    if (frame->can_id == kPort) carried.append(frame->data, frame->data + frame->can_dlc);
  }
  EXPECT_EQ(carried, waiting);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("lost"), std::string::npos) << output;
  EXPECT_EQ(output.find("lost"), output.rfind("lost")) << output;
  EXPECT_NE(output.find("open again"), std::string::npos) << output;
  EXPECT_EQ(output.find("open again"), output.rfind("open again")) << output;
}

}  // namespace
}  // namespace e2e
