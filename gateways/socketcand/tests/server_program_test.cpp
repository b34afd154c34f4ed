// lorvik-socketcand beside a running machine: the machine's server has the
// port of gateways.ini, so the program serves the port its command line
// names, fails when that port is taken, and ends in order on SIGTERM.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <socketcand/server_settings.h>
#include <testing/child_process.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace socketcand {
namespace {

// A listening socket on a free loopback port, standing for the machine's server.
class TakenPort {
 public:
  TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~TakenPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(SocketcandProgram, ServesThePortItIsToldBesideTheMachinesOwn) {
  const TakenPort machine;
  ASSERT_NE(machine.port(), 0);
  std::ofstream(GatewaySettingsFile()) << "[socketcand]\nPort=" << machine.port() << "\n";

  ChildProcess server("./lorvik-socketcand", {"--port", "0"});
  const std::string line = server.ReadLine();
  EXPECT_TRUE(line.starts_with("socketcand server on 127.0.0.1:")) << line;
  EXPECT_EQ(line.find(":" + std::to_string(machine.port()) + ","), std::string::npos) << line;
  ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
  EXPECT_TRUE(server.ReadLine().starts_with("socketcand server stopped"));
  EXPECT_EQ(ExitCode(server.Finish()), 0);
}

TEST(SocketcandProgram, ATakenPortOrNoPortEndsWithAnError) {
  const TakenPort taken;
  ASSERT_NE(taken.port(), 0);
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--port", std::to_string(taken.port())}, 1},
      {{}, 2},
      {{"--port", "0", "--address", "localhost"}, 2},
  };
  for (const auto& c : cases) {
    ChildProcess server("./lorvik-socketcand", c.args);
    EXPECT_EQ(server.ReadLine(), "");
    EXPECT_EQ(ExitCode(server.Finish()), c.code) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace socketcand
