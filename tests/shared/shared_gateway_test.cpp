// The gateways of the shared machine: served by the machine server with no
// step of the user's, for ports another process installs and names, and
// ended with the machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "gateway/outside_client.h"
#include "serial/published_ports.h"
#include "shared_machine.h"

namespace shared {
namespace {

using e2e::Eventually;
using e2e::OutsideClient;
using e2e::PySerial;

class SharedGateway : public SharedMachine {
 protected:
  void SetUp() override {
    SharedMachine::SetUp();
    // Free TCP ports the system picks, so that test machines never collide.
    std::ofstream(std::filesystem::path(Dir()) / "gateways.ini")
        << "[rfc2217]\nPortBase=0\n[socketcand]\nPort=0\n";
  }

  // What the machine's gateway publishes for COM`com`, once it has a terminal
  // link and an RFC 2217 address (waiting up to 10 s).
  static std::optional<serial::PortInfo> Published(int com) {
    std::optional<serial::PortInfo> found;
    Eventually(
        [&] {
          for (const serial::PortInfo& port :
               serial::ReadPublishedPorts(Dir()).value_or(std::vector<serial::PortInfo>{})) {
            if (port.com == com && !port.link.empty() && !port.url.empty()) {
              found = port;
            }
          }
          return found.has_value();
        },
        10);
    return found;
  }

  static bool LogHas(const std::string& text) {
    std::ifstream log(std::filesystem::path(Dir()) / "lvmachine.log");
    const std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  }

  // A TCP connection to "rfc2217://host:port" (reads wait at most 10 s); -1
  // when there is none.
  static int ConnectTo(const std::string& url) {
    const std::string address = url.substr(url.find("://") + 3);
    const size_t colon = address.rfind(':');
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &server.sin_addr) != 1) {
      return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{10, 0};  // a read that gets nothing fails instead of hanging the test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static std::filesystem::path Link(int com) {
    return std::filesystem::path(Dir()) / "dev" / ("COM" + std::to_string(com));
  }
};

TEST_F(SharedGateway, PySerialInAnotherProcessEchoesThroughTerminalAndNetwork) {
  InstallDevices(1);
  ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
  const VComMapItem item = e2e::Mapping(5, e2e::kEchoCan, 0, 0);
  ASSERT_EQ(QAddVComMap(&item, 1), 1);
  ASSERT_EQ(QStartVCom(e2e::kFirstParam, e2e::kSendInterval, e2e::kVComSendCount), 1);

  const std::optional<serial::PortInfo> port = Published(5);
  ASSERT_TRUE(port.has_value()) << "the machine publishes no gateway for COM5";
  EXPECT_EQ(port->link, Link(5).string());
  EXPECT_TRUE(std::filesystem::is_symlink(Link(5)));
  for (const std::string& address : {port->link, port->url}) {
    SCOPED_TRACE(address);
    OutsideClient client(PySerial({"echo", address, "115200", "4096"}));
    EXPECT_EQ(client.Wait(60), 0) << client.Output();
    EXPECT_NE(client.Output().find("echoed 4352"), std::string::npos) << client.Output();
    // The gateway lets the port go for the next user.
    EXPECT_TRUE(Eventually([] { return e2e::Application(5).Open(); }, 10));
  }
  // The server a program started has no terminal: its lines are in its log.
  std::ifstream log(std::filesystem::path(Dir()) / "lvmachine.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("lvmachine: gateway: COM5: terminal in use"), std::string::npos) << text;
  EXPECT_NE(text.find("lvmachine: gateway: COM5: RFC 2217 client"), std::string::npos) << text;
}

TEST_F(SharedGateway, LinksAndPortListGoWhenTheMachineEnds) {
  ChildProcess installer = Child({"install", "1", "5"});
  ASSERT_TRUE(Says(installer, "installed"));
  ASSERT_TRUE(Published(5).has_value());
  EXPECT_EQ(installer.Finish(), 0);
  ASSERT_TRUE(ServerEnded(10));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Link(5))));
  EXPECT_FALSE(serial::ReadPublishedPorts(Dir()).has_value());
}

// A program holding COM5's terminal, or an RFC 2217 client of COM5, keeps
// the machine running after the program that installed the port has gone,
// as a program on a bus's SLCAN terminal does; once it lets go, the machine
// ends.
TEST_F(SharedGateway, AProgramHoldingAPortsGatewayKeepsTheMachineRunning) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "RFC 2217" : "terminal");
    ChildProcess installer = Child({"install", "1", "5"});
    ASSERT_TRUE(Says(installer, "installed"));
    const std::optional<serial::PortInfo> port = Published(5);
    ASSERT_TRUE(port.has_value());
    int fd = -1;
    if (network) {
      fd = ConnectTo(port->url);
      char greeting[3] = {};
      ASSERT_EQ(::recv(fd, greeting, sizeof greeting, MSG_WAITALL), 3);  // served: a session
    } else {
      fd = ::open(Link(5).c_str(), O_RDWR | O_NOCTTY);
      ASSERT_TRUE(Eventually([] { return LogHas("COM5: terminal in use"); }, 10));
    }
    ASSERT_GE(fd, 0);
    EXPECT_EQ(installer.Finish(), 0);
    EXPECT_FALSE(ServerEnded(1));  // the linger is 200 ms
    ::close(fd);
    EXPECT_TRUE(ServerEnded(10));
  }
}

}  // namespace
}  // namespace shared
