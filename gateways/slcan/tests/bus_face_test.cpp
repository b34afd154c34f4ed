// The buses' SLCAN face against a program on its terminal (this test, through
// the published link): adapter answers, frames both ways with a node of the
// bus, joining on O and leaving on C or close, and hostile input: binary,
// overlong lines, a flood, and a program that stops reading.
#include "bus_face.h"

#include <slcan/face_service.h>

#include <orbalink/virtual_bus.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace slcan {
namespace {

// A program holding the terminal: raw, as pyserial leaves it.
class Program {
 public:
  explicit Program(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  ~Program() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Open() const { return fd_ >= 0; }
  void Send(const std::string& text) {
    ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads until `count` bytes came or nothing came for waitMs.
  std::string Read(std::size_t count, int waitMs = 2000) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
      pollfd watch{fd_, POLLIN, 0};
      if (poll(&watch, 1, waitMs) <= 0) break;
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Sends text and reads as many bytes as expected says.
  std::string Ask(const std::string& text, std::size_t expect) {
    Send(text);
    return Read(expect);
  }

 private:
  int fd_;
};

class BusFaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORBALINK_PACING", "off", 1);
    dir = std::filesystem::temp_directory_path() / ("slcan-face-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    FaceSettings settings;
    settings.buses = {{"can0", 0, 0}, {"vbus", 1, 2}};
    service = std::make_unique<FaceService>(dir, settings, [this](const std::string& line) {
      std::lock_guard guard(logLock);
      log.push_back(line);
    });
    peer = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::nanoseconds(1000),
                                   false);
  }
  void TearDown() override {
    service.reset();
    std::filesystem::remove_all(dir);
  }

  std::string Link(const char* name = "can0") { return (dir / "dev" / name).string(); }
  const BusFace& Face(const char* name = "can0") { return *service->Find(name); }

  std::vector<CANFrame> PeerReceive(std::size_t count) {
    std::vector<CANFrame> got;
    CANFrame batch[64];
    for (int tries = 0; got.size() < count && tries < 100; ++tries) {
      const LONG n = peer->Receive(batch, 64, 20);
      got.insert(got.end(), batch, batch + std::max<LONG>(n, 0));
    }
    return got;
  }

  bool Logged(const std::string& line) {
    std::lock_guard guard(logLock);
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  std::mutex logLock;
  std::vector<std::string> log;  // the face service's lines, any thread
  std::filesystem::path dir;
  std::unique_ptr<FaceService> service;
  std::shared_ptr<orbalink::BusNode> peer;
};

TEST_F(BusFaceTest, PublishesEveryBusInTheListing) {
  const auto links = ReadPublishedBuses(dir);
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[0].name, "can0");
  EXPECT_EQ((*links)[0].link, Link("can0"));
  EXPECT_EQ((*links)[1].name, "vbus");
  EXPECT_TRUE(std::filesystem::is_symlink(Link("vbus")));
  service.reset();
  EXPECT_FALSE(ReadPublishedBuses(dir));
  EXPECT_FALSE(std::filesystem::exists(Link("can0")));
}

TEST_F(BusFaceTest, AnswersAsAnAdapterDoes) {
  Program program(Link());
  ASSERT_TRUE(program.Open());
  const struct {
    const char* sent;
    const char* answer;
  } cases[] = {
      {"t1230\r", "\a"},   // channel closed
      {"C\r", "\a"},       // already closed
      {"S9\r", "\a"},      // no such rate
      {"S6\r", "\r"},
      {"s001C\r", "\r"},
      {"V\r", "V0101\r"},
      {"N\r", "NLV00\r"},
      {"F\r", "F00\r"},
      {"M00000000\r", "\r"},
      {"mFFFFFFFF\r", "\r"},
      {"Z0\r", "\r"},
      {"O\r", "\r"},
      {"O\r", "\a"},       // already open
      {"S6\r", "\a"},      // no rate change while open
      {"t1230\r", "z\r"},
      {"T000001230\r", "Z\r"},
      {"r1238\r", "z\r"},
      {"t1239\r", "\a"},   // DLC above 8
      {"xyz\r", "\a"},
      {"C\r", "\r"},
      {"L\r", "\r"},
      {"t1230\r", "\a"},   // listen-only takes no frames
      {"C\r", "\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program.Ask(c.sent, std::string(c.answer).size()), c.answer) << c.sent;
  }
  EXPECT_EQ(Face().Counters().malformed.load(), 3u);
  EXPECT_EQ(PeerReceive(3).size(), 3u);
}

TEST_F(BusFaceTest, FramesGoBothWaysWhileTheChannelIsOpen) {
  Program program(Link());
  ASSERT_EQ(program.Ask("S8\rO\r", 2), "\r\r");
  program.Send("t1232AB01\rT1ABCDEF083132333435363738\rr7FF4\r");
  EXPECT_EQ(program.Read(6), "z\rZ\rz\r");
  const auto got = PeerReceive(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, 0x123u);
  EXPECT_EQ(got[0].length, 2);
  EXPECT_EQ(got[0].data[0], 0xAB);
  EXPECT_EQ(got[1].id, 0x1ABCDEF0u);
  EXPECT_EQ(got[1].extended, 1);
  EXPECT_EQ(got[1].data[7], '8');
  EXPECT_EQ(got[2].remote, 1);
  EXPECT_EQ(got[2].length, 4);

  CANFrame frame{};
  frame.id = 0x10000001;
  frame.extended = 1;
  frame.length = 1;
  frame.data[0] = 0x5A;
  ASSERT_EQ(peer->Transmit(&frame, 1), 1);
  EXPECT_EQ(program.Read(13), "T1000000115A\r");
  // With time stamps on, 4 hex digits follow the data.
  ASSERT_EQ(program.Ask("C\rZ1\rO\r", 3), "\r\r\r");
  ASSERT_EQ(peer->Transmit(&frame, 1), 1);
  const std::string stamped = program.Read(17);
  EXPECT_EQ(stamped.substr(0, 12), "T1000000115A");
  EXPECT_EQ(stamped.size(), 17u);
}

TEST_F(BusFaceTest, LeavesTheBusOnCloseAndOnHangUp) {
  CANFrame frame{};
  frame.id = 0x42;
  {
    Program program(Link());
    ASSERT_EQ(program.Ask("O\r", 1), "\r");
    ASSERT_EQ(program.Ask("C\r", 1), "\r");
    ASSERT_EQ(peer->Transmit(&frame, 1), 1);
    EXPECT_EQ(program.Read(1, 200), "");  // not on the bus
    ASSERT_EQ(program.Ask("O\r", 1), "\r");
    program.Send("t0420\r");  // left unread: the terminal hangs up with it
  }
  ASSERT_EQ(PeerReceive(1).size(), 1u);
  for (int tries = 0; Face().Held() && tries < 200; ++tries) {
    usleep(10000);
  }
  ASSERT_FALSE(Face().Held());
  // The next program starts closed, with nothing of the last one's left.
  ASSERT_EQ(peer->Transmit(&frame, 1), 1);
  Program next(Link());
  EXPECT_EQ(next.Ask("t0420\r", 1), "\a");
  EXPECT_EQ(next.Read(1, 200), "");
  EXPECT_EQ(Face().Counters().opens.load(), 2u);
}

TEST_F(BusFaceTest, HostileInputNeitherCrashesNorBlocks) {
  Program program(Link());
  std::string hostile(200000, '\0');
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    hostile[i] = static_cast<char>((i * 7919) % 251);  // binary, with CRs and BELs among it
  }
  hostile += std::string(100000, 'T') + "\r";  // one long line
  program.Send(hostile);
  program.Read(1 << 20, 300);  // answers, bounded
  // The face still answers, and never put garbage on the bus.
  ASSERT_EQ(program.Ask("\rV\r", 7), "\rV0101\r");
  EXPECT_GT(Face().Counters().malformed.load(), 0u);
  ASSERT_EQ(program.Ask("O\r", 1), "\r");
  EXPECT_EQ(Face().Counters().framesIn.load(), 0u);

  // A flood of frames from the program reaches the bus whole.
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += "t1001AA\r";
  program.Send(flood);
  EXPECT_EQ(program.Read(2 * 5000).size(), 10000u);
  EXPECT_EQ(PeerReceive(5000).size(), 5000u);
}

TEST_F(BusFaceTest, AProgramThatStopsReadingLosesFramesButNeverStallsTheBus) {
  Program program(Link());
  ASSERT_EQ(program.Ask("O\r", 1), "\r");
  auto other = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                       std::chrono::nanoseconds(1000), false);
  CANFrame frame{};
  frame.id = 0x7;
  frame.length = 8;
  constexpr int kFrames = 20000;  // far more than the terminal and the face hold
  std::size_t received = 0;
  CANFrame batch[64];
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(peer->Transmit(&frame, 1), 1) << i;
    while (i % 500 == 499 && received < static_cast<std::size_t>(i + 1)) {
      received += static_cast<std::size_t>(std::max<LONG>(other->Receive(batch, 64, 20), 0));
    }
  }
  EXPECT_EQ(received, static_cast<std::size_t>(kFrames));
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i) {
      const auto& c = Face().Counters();
      if (c.framesOut.load() + c.framesLost.load() == kFrames) return true;
      usleep(10000);
    }
    return false;
  }());
  EXPECT_GT(Face().Counters().framesLost.load(), 0u);
  // Still not reading, it asks F: the answer has no room behind the frames.
  // Then it reads what the face held. The overrun is reported by the first
  // F answer that reaches it, the one asked now or the next.
  program.Send("F\r");
  std::string held = program.Read(1 << 22, 300);
  const bool answered = held.size() >= 4 && held.substr(held.size() - 4) == "F08\r";
  if (answered) held.resize(held.size() - 4);
  EXPECT_EQ(held.size(), Face().Counters().framesOut.load() * 22);  // "t0078" + 16 digits + CR
  if (!answered) {
    EXPECT_EQ(program.Ask("F\r", 4), "F08\r");
  }
  EXPECT_EQ(program.Ask("F\r", 4), "F00\r");
  // Its close is logged with what it lost.
  program.Close();
  const std::string lost = "SLCAN can0: the program that closed the terminal lost " +
                           std::to_string(Face().Counters().framesLost.load()) +
                           " frames of the bus that it did not read in time";
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i) {
      if (Logged(lost)) return true;
      usleep(10000);
    }
    return false;
  }()) << lost;
}

}  // namespace
}  // namespace slcan
