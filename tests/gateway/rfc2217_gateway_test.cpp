// The RFC 2217 gateway with pyserial's rfc2217:// client and with raw
// telnet bytes: data both ways, settings that reach the port, one client at
// a time, malformed and hostile input that harms nobody else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "gateway/gateway_machine.h"
#include "other_user.h"

namespace e2e {
namespace {

using Rfc2217Gateway = GatewayMachine;
using FastRfc2217Gateway = FastGatewayMachine;

// A TCP connection to the server of a URL rfc2217://127.0.0.1:<port>.
class RawClient {
 public:
  explicit RawClient(const std::string& url) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    fd = socket(AF_INET, SOCK_STREAM, 0);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd); }

  void Send(const std::string& bytes) {
    [[maybe_unused]] const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Sends `byte` until the connection takes no more (the server reads
  // no more and the socket's buffers are full).
  void SendUntilFull(char byte) {
    const std::string block(4096, byte);
    while (send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
    }
  }
  // What arrives within `ms` (less if the server closes).
  std::string Receive(int ms) {
    std::string got;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  int fd = -1;
  bool connected = false;
  bool closed = false;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) {
    bytes += static_cast<char>(value);
  }
  return bytes;
}

TEST_F(Rfc2217Gateway, PySerialGetsEveryByteBackAnd100KilobytesInOrder) {
  ASSERT_FALSE(Url(5).empty()) << LogText();
  OutsideClient client(PySerial({"echo", Url(5), "115200", "102400"}));
  EXPECT_EQ(client.Wait(90), 0) << client.Output() << LogText();
  EXPECT_NE(client.Output().find("echoed 102656"), std::string::npos) << client.Output();
  EXPECT_TRUE(Eventually([] { return PortFree(5); }));
}

// pyserial writes a megabyte in one write, faster than the port's share of
// the bus: the gateway stops reading the socket while the port takes no
// more, and every byte comes back in order.
TEST_F(FastRfc2217Gateway, PySerialFloodingAMegabyteGetsEveryByteBackInOrder) {
  OutsideClient client(PySerial({"flood", Url(5), "921600", "1048576"}));
  EXPECT_EQ(client.Wait(120), 0) << client.Output() << LogText();
  EXPECT_NE(client.Output().find("flooded 1048576"), std::string::npos) << client.Output();
}

// Each open knows the modem lines, however pyserial's requests and the
// server's offers cross; each next open is served, not refused, right after
// the last one closed.
TEST_F(Rfc2217Gateway, FiftyOpensInARowEachGetTheModemState) {
  OutsideClient client(PySerial({"opens", Url(5), "50"}));
  EXPECT_EQ(client.Wait(120), 0) << client.Output() << LogText();
  EXPECT_NE(client.Output().find("opened 50"), std::string::npos) << client.Output();
}

// A client that fills the queue to the port at 9600 baud and closes is seen
// at once: the port drains for at most the closing wait (2 s in
// gateways.ini), the unwritten rest is logged, and a client that connects
// right after is served as soon as the port is free.
TEST_F(Rfc2217Gateway, AClientClosingWithAFullQueueFreesThePortWithinTheClosingWait) {
  SetClosingWait(2);
  {
    RawClient client(Url(5));
    ASSERT_TRUE(client.connected);
    client.Send(Bytes({255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240}));
    client.Receive(300);
    client.SendUntilFull('x');
    usleep(300'000);
    client.SendUntilFull('x');
  }
  RawClient next(Url(5));
  ASSERT_TRUE(next.connected);
  const std::string greeting = next.Receive(3000);
  EXPECT_EQ(greeting.rfind(Bytes({255, 251, 0}), 0), 0u) << greeting << LogText();
  EXPECT_TRUE(Logged("were not written within 2000 ms")) << LogText();
}

TEST_F(Rfc2217Gateway, LineSettingsOfTheClientBecomeThePortsSettings) {
  struct Case {
    std::vector<std::string> args;  // baud, bytesize, parity, stopbits, rtscts
    ULONG baud;
    SERIAL_LINE_CONTROL line;
    bool hardware_flow;
  };
  const Case cases[] = {
      {{"57600", "7", "E", "2", "0"}, 57600, {STOP_BITS_2, EVEN_PARITY, 7}, false},
      {{"250000", "8", "N", "1", "1"}, 250000, {STOP_BITS_1, NO_PARITY, 8}, true},
      {{"1200", "5", "O", "1.5", "0"}, 1200, {STOP_BITS_1_5, ODD_PARITY, 5}, false},
      {{"9600", "6", "M", "1", "0"}, 9600, {STOP_BITS_1, MARK_PARITY, 6}, false},
      {{"19200", "8", "S", "2", "0"}, 19200, {STOP_BITS_2, SPACE_PARITY, 8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"settings", Url(5)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    OutsideClient client(PySerial(args));
    ASSERT_EQ(client.Wait(30), 0) << client.Output() << LogText();
    ExpectPortSettings(5, c.baud, c.line, c.hardware_flow);
  }
  // Nobody opened the terminal: a client's leaving must not start a
  // session there, which would put the terminal's settings on the port.
  EXPECT_FALSE(Logged("COM5: terminal in use")) << LogText();
  EXPECT_FALSE(Logged("COM5: terminal hung up")) << LogText();
}

// At 1200 baud 20,000 bytes take minutes: the new rate behind them is
// answered at once, and every byte still comes back in order.
TEST_F(Rfc2217Gateway, ABaudRateBehindWaitingDataTakesEffectAtOnce) {
  OutsideClient client(PySerial({"rebaud", Url(5), "1200", "115200", "20000"}));
  EXPECT_EQ(client.Wait(90), 0) << client.Output() << LogText();
  EXPECT_EQ(client.Output(), "rebauded 20000\n");
}

TEST_F(Rfc2217Gateway, PurgesLeaveTheStreamClean) {
  OutsideClient client(PySerial({"purge", Url(5), "115200"}));
  EXPECT_EQ(client.Wait(30), 0) << client.Output() << LogText();
}

TEST_F(Rfc2217Gateway, SecondClientAndTerminalAreRefusedWithTheReason) {
  OutsideClient first(PySerial({"stream", Url(5), "115200"}));
  ASSERT_TRUE(first.WaitForOutput("streaming", 20)) << first.Output();
  RawClient second(Url(5));
  ASSERT_TRUE(second.connected);
  EXPECT_EQ(second.Receive(2000), "COM5 is busy: held by an RFC 2217 client\r\n");
  EXPECT_TRUE(second.closed);
  OutsideClient terminal(PySerial({"echo", Link(5), "115200", "0"}));
  EXPECT_EQ(terminal.Wait(30), 2) << terminal.Output();
  EXPECT_TRUE(Logged("COM5: terminal hung up: COM5 is held by an RFC 2217 client")) << LogText();
  first.Kill();
  ASSERT_TRUE(Eventually([] { return PortFree(5); }, 10)) << LogText();
  Application holder(5);
  ASSERT_TRUE(holder.Open());
  RawClient third(Url(5));
  EXPECT_EQ(third.Receive(2000), "COM5 is busy: held by another program\r\n");
}

// Answers carry the value in force: a size the port does not take is
// answered with the size it keeps; the modem lines come once the option is on.
TEST_F(Rfc2217Gateway, AnswersReportTheValuesInForce) {
  RawClient client(Url(5));
  ASSERT_TRUE(client.connected);
  client.Receive(300);  // the greeting
  client.Send(Bytes({255, 251, 44}));
  EXPECT_EQ(client.Receive(500), Bytes({255, 250, 44, 107, 0x30, 255, 240}));
  client.Send(Bytes({255, 250, 44, 2, 9, 255, 240, 255, 250, 44, 1, 0, 0, 0, 0, 255, 240}));
  EXPECT_EQ(client.Receive(500), Bytes({255, 250, 44, 102, 8, 255, 240,
                                        255, 250, 44, 101, 0, 0, 4, 176, 255, 240}));
  client.Send(Bytes({255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}));  // 65535, FF doubled
  EXPECT_EQ(client.Receive(500), Bytes({255, 250, 44, 101, 0, 0, 255, 255, 255, 255, 255, 240}));
}

// The last hostile client's 100,000 data bytes drain for the closing wait
// (2 s here) after it has gone.
TEST_F(Rfc2217Gateway, HostileInputHarmsNeitherTheServerNorOtherPorts) {
  SetClosingWait(2);
  OutsideClient neighbour(PySerial({"echo", Link(6), "115200", "20000"}));
  const std::string hostile[] = {
      Bytes({255, 250, 44, 1, 0}) + std::string(100000, 'x') + Bytes({255, 240}),
      Bytes({255, 250, 44, 5}) + Bytes({255, 251, 44}) + Bytes({255, 240, 255, 255, 255}),
      Bytes({255, 250, 255, 240, 255, 250, 44}) + std::string(5000, '\xff'),
      std::string(200000, '\xff'),
  };
  for (const std::string& input : hostile) {
    RawClient client(Url(5));
    ASSERT_TRUE(client.connected);
    client.Send(input);
    client.Receive(100);
  }
  {
    // A flood of commands from a client that never reads its answers,
    // then vanishes.
    RawClient flood(Url(5));
    std::string commands;
    for (int i = 0; i < 20000; ++i) {
      commands += Bytes({255, 250, 44, 7, 255, 240});
    }
    for (int round = 0; round < 20; ++round) {
      flood.Send(commands);
    }
  }
  EXPECT_EQ(neighbour.Wait(60), 0) << neighbour.Output() << LogText();
  ASSERT_TRUE(Eventually([] { return PortFree(5); }, 10)) << LogText();
  OutsideClient after(PySerial({"echo", Url(5), "115200", "1000"}));
  EXPECT_EQ(after.Wait(30), 0) << after.Output() << LogText();
}

// The port is its owner's: another local user's client gets not a byte
// (no greeting, no refusal line), the port stays free, the log says why.
TEST_F(Rfc2217Gateway, AnotherUsersClientGetsNothingAndThePortStaysFree) {
  if (!netaccess::test::CanBecomeOtherUser()) GTEST_SKIP() << netaccess::test::kNeedsRoot;
  const std::string url = Url(5);
  ASSERT_FALSE(url.empty()) << LogText();
  const pid_t child = netaccess::test::RunAsOtherUser([url] {
    RawClient stranger(url);
    const std::string got = stranger.Receive(3000);
    return stranger.connected && stranger.closed && got.empty() ? 0 : 1;
  });
  EXPECT_EQ(netaccess::test::ExitStatus(child), 0);
  EXPECT_TRUE(Logged("refused: it belongs to another user (uid 65534)")) << LogText();
  EXPECT_TRUE(PortFree(5));
  RawClient owner(url);
  EXPECT_FALSE(owner.Receive(500).empty());  // the owner is greeted as before
}

// A client whose network vanishes must not hold the port for hours: the
// connection is probed while idle. ss (iproute2) shows the server side's timer.
TEST_F(Rfc2217Gateway, AClientsConnectionIsKeptAlive) {
  const std::string url = Url(5);
  ASSERT_FALSE(url.empty()) << LogText();
  RawClient client(url);
  ASSERT_TRUE(client.connected);
  client.Receive(200);
  const std::string port = url.substr(url.rfind(':') + 1);
  const std::string command = "ss -tnoH state established '( sport = :" + port + " )' 2>&1";
  std::string shown;
  EXPECT_TRUE(Eventually([&] {
    shown.clear();
    if (FILE* ss = popen(command.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, ss) != nullptr) shown += line;
      pclose(ss);
    }
    return shown.find("timer:(keepalive") != std::string::npos;
  })) << shown;
}

}  // namespace
}  // namespace e2e
