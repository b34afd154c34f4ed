// The pseudo-terminal gateway with outside programs: pyserial, socat and
// picocom on dev/COMn, data through the echo channel, settings that reach
// the port, a program opening a port someone else holds, a program killed.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "gateway/gateway_machine.h"
#include <portsweep/port_sweep.h>

namespace e2e {
namespace {

using TerminalGateway = GatewayMachine;
using FastTerminalGateway = FastGatewayMachine;

class BusTerminalGateway : public BusGatewayMachine {
 protected:
  // The bytes 0, 1, ... 255, 0, ... of a burst, `count` of them, reach the
  // peer in order within `seconds`.
  void ExpectBurstOnBus(orbalink::BusNode& peer, size_t count, int seconds) {
    std::string got;
    Eventually(
        [&] {
          CANFrame frames[64];
          const LONG received = peer.Receive(frames, 64, 10);
          for (LONG i = 0; i < received; ++i) {
            got.append(reinterpret_cast<const char*>(frames[i].data), frames[i].length);
          }
          return got.size() >= count;
        },
        seconds);
    ASSERT_EQ(got.size(), count) << LogText();
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(static_cast<uint8_t>(got[i]), i & 0xFF) << "byte " << i;
    }
  }
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(TerminalGateway, PySerialGetsEveryByteBackAnd100KilobytesInOrder) {
  OutsideClient client(PySerial({"echo", Link(5), "115200", "102400"}));
  EXPECT_EQ(client.Wait(90), 0) << client.Output() << LogText();
  EXPECT_NE(client.Output().find("echoed 102656"), std::string::npos) << client.Output();
  EXPECT_TRUE(Eventually([] { return PortFree(5); }));
}

// A Linux pseudo-terminal keeps 8 data bits and no parity whatever a program
// sets (its driver forces CS8 and clears PARENB), so those reach the port as
// 8 and none; speed, stop bits and flow control follow the program.
TEST_F(TerminalGateway, LineSettingsOfTheTerminalBecomeThePortsSettings) {
  struct Case {
    const char* baud;
    const char* bytesize;
    const char* parity;
    const char* stopbits;
    const char* rtscts;
    ULONG expected_baud;
    SERIAL_LINE_CONTROL line;
    bool hardware_flow;
  };
  const Case cases[] = {
      {"57600", "8", "N", "2", "0", 57600, {STOP_BITS_2, NO_PARITY, 8}, false},
      {"250000", "8", "N", "1", "1", 250000, {STOP_BITS_1, NO_PARITY, 8}, true},
      {"1200", "8", "N", "1", "0", 1200, {STOP_BITS_1, NO_PARITY, 8}, false},
      {"19200", "7", "E", "2", "0", 19200, {STOP_BITS_2, NO_PARITY, 8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    OutsideClient client(
        PySerial({"settings", Link(5), c.baud, c.bytesize, c.parity, c.stopbits, c.rtscts}));
    ASSERT_EQ(client.Wait(30), 0) << client.Output() << LogText();
    ExpectPortSettings(5, c.expected_baud, c.line, c.hardware_flow);
  }
}

TEST_F(TerminalGateway, PurgesOfTheTerminalLeaveTheStreamClean) {
  OutsideClient client(PySerial({"purge", Link(5), "115200"}));
  EXPECT_EQ(client.Wait(30), 0) << client.Output() << LogText();
}

// The hung-up terminal is replaced by a fresh one behind the same link (the
// system may give it the old one's number, so only its service is checked).
TEST_F(TerminalGateway, ProgramOpeningAHeldPortIsHungUpAndTheLinkServesTheNext) {
  {
    Application app(5);
    ASSERT_TRUE(app.Open());
    OutsideClient client(PySerial({"echo", Link(5), "115200", "0"}));
    EXPECT_EQ(client.Wait(30), 2) << client.Output();
    EXPECT_TRUE(Logged("COM5: terminal hung up: COM5 is held by another program")) << LogText();
  }
  OutsideClient again(PySerial({"echo", Link(5), "115200", "1000"}));
  EXPECT_EQ(again.Wait(30), 0) << again.Output() << LogText();
}

TEST_F(TerminalGateway, ProgramKilledMidTransferLeavesThePortReusable) {
  {
    OutsideClient client(PySerial({"stream", Link(5), "115200"}));
    ASSERT_TRUE(client.WaitForOutput("streaming", 20)) << client.Output();
    usleep(300'000);
    client.Kill();
  }
  ASSERT_TRUE(Eventually([] { return PortFree(5); }, 10)) << LogText();
  // What the gateway still wrote for the killed program comes back from
  // the echo channel; it is read away before the next program starts.
  {
    Application app(5);
    ASSERT_TRUE(app.Open());
    ASSERT_TRUE(app.SetReadTimeout(1500));
    for (int reads = 0; reads < 200 && !app.Read(4096).empty(); ++reads) {
    }
  }
  OutsideClient again(PySerial({"echo", Link(5), "115200", "4096"}));
  EXPECT_EQ(again.Wait(30), 0) << again.Output() << LogText();
}

TEST_F(TerminalGateway, SocatCarriesALineThroughTheTerminal) {
  OutsideClient socat({"/usr/bin/socat", "-t", "2", "-", "FILE:" + Link(6) + ",raw,echo=0,b115200"},
                      "hello through socat\n");
  EXPECT_EQ(socat.Wait(20), 0) << socat.Output();
  EXPECT_EQ(socat.Output(), "hello through socat\n");
}

// socat writes a megabyte at 921,600 baud, faster than the port's share of
// the bus: the port holds it back (its writes wait, the gateway stops
// reading the terminal, socat's writes block) and every byte comes back in
// order.
TEST_F(FastTerminalGateway, SocatGetsAMegabyteBackInOrderAt921600Baud) {
  std::string data(1 << 20, '\0');
  std::mt19937 random(18);
  for (char& byte : data) {
    byte = static_cast<char>(random());
  }
  const std::filesystem::path in = state_dir / "socat.in";
  const std::filesystem::path out = state_dir / "socat.out";
  std::ofstream(in, std::ios::binary) << data;
  OutsideClient socat({"/bin/sh", "-c",
                       "/usr/bin/socat -t 8 - FILE:" + Link(6) + ",raw,echo=0,b921600 < " +
                           in.string() + " > " + out.string()});
  EXPECT_EQ(socat.Wait(120), 0) << socat.Output() << LogText();
  const std::string echoed = ReadFile(out);
  ASSERT_EQ(echoed.size(), data.size()) << LogText();
  EXPECT_TRUE(echoed == data) << "the echo differs from what socat wrote";
}

// pyserial's write-timeout case: with xonxoff, an XOFF that comes back from
// the echo channel stops the output, so a large write times out; the next
// program finds the port running.
TEST_F(TerminalGateway, XoffFromTheBusStopsTheProgramsWritesUntilTheyTimeOut) {
  OutsideClient client(PySerial({"xoff", Link(6), "115200"}));
  EXPECT_EQ(client.Wait(30), 0) << client.Output() << LogText();
  OutsideClient after(PySerial({"echo", Link(6), "115200", "1000"}));
  EXPECT_EQ(after.Wait(30), 0) << after.Output() << LogText();
}

// tcflow's START and STOP go out even while the port's output is held, as
// on a UART: the XON that ends the hold its XOFF made reaches the bus.
TEST_F(TerminalGateway, TcflowSendsTheXonWhileTheOutputIsHeld) {
  OutsideClient client(PySerial({"tcflow", Link(6), "115200"}));
  EXPECT_EQ(client.Wait(30), 0) << client.Output() << LogText();
  EXPECT_EQ(client.Output(), "resumed\n");
}

// A program that writes more than the gateway queues and closes at once:
// the gateway still reads what it wrote and every byte reaches the bus.
TEST_F(BusTerminalGateway, BytesAProgramWroteJustBeforeItClosedReachTheBus) {
  const auto peer = Peer(0, 0);
  constexpr size_t kCount = 48 * 1024;
  OutsideClient client(PySerial({"burst", Link(5), "921600", std::to_string(kCount)}));
  ASSERT_EQ(client.Wait(30), 0) << client.Output();
  ASSERT_NO_FATAL_FAILURE(ExpectBurstOnBus(*peer, kCount, 10));
}

// A program that writes, flushes and closes at 9,600 baud, through the
// terminal and through RFC 2217: the bytes the gateway took keep going out
// at the line's pace after the close (3,000 bytes take about 3.1 s, past
// the 2 s an earlier drain limit allowed) and every one reaches the bus.
TEST_F(BusTerminalGateway, AProgramThatFlushesAndClosesAtASlowRateLosesNothing) {
  const auto peer = Peer(0, 0);
  constexpr size_t kCount = 3000;
  for (const std::string& address : {Link(5), Url(5)}) {
    SCOPED_TRACE(address);
    OutsideClient client(PySerial({"burst", address, "9600", std::to_string(kCount)}));
    ASSERT_EQ(client.Wait(30), 0) << client.Output();
    ASSERT_NO_FATAL_FAILURE(ExpectBurstOnBus(*peer, kCount, 15));
    EXPECT_TRUE(Eventually([] { return PortFree(5); }, 10));
  }
  EXPECT_FALSE(Logged("not written")) << LogText();
}

TEST_F(TerminalGateway, PicocomSendsAndShowsTheEcho) {
  OutsideClient picocom({"/usr/bin/picocom", "-q", "-b", "38400", "--initstring", "picocom-ping",
                         "--noreset", "-x", "1500", Link(6)});
  EXPECT_TRUE(picocom.WaitForOutput("picocom-ping", 20)) << picocom.Output() << LogText();
  picocom.Wait(20);
  ASSERT_TRUE(Eventually([] { return PortFree(6); }));
  Application app(6);
  ASSERT_TRUE(app.Open());
  EXPECT_EQ(Get<SERIAL_BAUD_RATE>(app, IOCTL_SERIAL_GET_BAUD_RATE).BaudRate, 38400u);
}

TEST_F(TerminalGateway, LinksFollowTheDriversComNames) {
  std::ifstream ports(state_dir / "dev" / "ports");
  std::string line;
  std::getline(ports, line);
  EXPECT_EQ(line.rfind("COM5 " + Link(5) + " rfc2217://127.0.0.1:", 0), 0u) << line;
  {
    OutsideClient holder(PySerial({"stream", Link(5), "115200"}));
    ASSERT_TRUE(holder.WaitForOutput("streaming", 20)) << holder.Output();
    portsweep::SweepPorts();
    service->Rescan();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Link(5))));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Link(6))));
    EXPECT_TRUE(Logged("COM5: gone"));
    EXPECT_EQ(holder.Wait(20), 2) << "the program on a port that went must see an error";
  }
  ASSERT_EQ(InstallPorts({7, 8}), (std::vector<DWORD>{7, 8}));
  service->Rescan();
  EXPECT_TRUE(std::filesystem::is_symlink(Link(7)));
  EXPECT_EQ(service->Ports().size(), 2u);
}

}  // namespace
}  // namespace e2e
