// The machine server as a service: SIGTERM (systemctl --user stop) and
// SIGINT end it in order, ending its clients' connections and leaving
// neither socket, link nor published file (the ports' links go the same
// way, with the gateways: see the package test); --stay beside a running server waits for it and
// then serves in its place; a relative XDG_STATE_HOME is ignored.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared_machine.h"
#include "win32/machine_dir.h"

namespace shared {
namespace {

namespace fs = std::filesystem;
using e2e::Eventually;

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Server() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return (fs::path(std::string(exe, n > 0 ? static_cast<size_t>(n) : 0)).parent_path() /
          "lvmachine")
      .string();
}

bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// What a server leaves in the folder when it ends: nothing but its state.
std::vector<std::string> Published(const fs::path& dir) {
  std::vector<std::string> left;
  for (const char* name : {"machine.sock", "socketcand.address"}) {
    if (fs::exists(fs::symlink_status(dir / name))) left.push_back(name);
  }
  for (const auto& entry : fs::directory_iterator(dir / "dev")) {
    left.push_back("dev/" + entry.path().filename().string());
  }
  return left;
}

class ServerService : public SharedMachine {};

// Whether the peer ends the connection `fd` within `seconds` (the bytes it
// sends before are read and dropped).
bool ConnectionEnds(int fd, int seconds) {
  return Eventually([fd] {
    pollfd ready{fd, POLLIN, 0};
    char bytes[256];
    return ::poll(&ready, 1, 10) == 1 && ::read(fd, bytes, sizeof bytes) <= 0;
  }, seconds);
}

TEST_F(ServerService, AStopSignalEndsTheServerInOrder) {
  const fs::path dir = Dir();
  for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    const std::size_t from = ReadAll(dir / "lvmachine.log").size();
    ChildProcess server(Server(), {"--stay", "--dir", dir.string()});
    // Served: its socket, its bus server's address, its buses' terminal links.
    ASSERT_TRUE(Eventually([&] {
      return fs::exists(dir / "socketcand.address") && fs::is_symlink(dir / "dev" / "can0");
    }, 10));
    int client = -1;
    ASSERT_TRUE(Eventually([&] { return (client = RawClient()) >= 0; }, 10));
    const std::string hello = Hello();
    ASSERT_EQ(::write(client, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));

    ASSERT_EQ(::kill(server.pid(), signal), 0);
    EXPECT_EQ(ExitCode(server.Finish()), 0);
    EXPECT_TRUE(ConnectionEnds(client, 5)) << "the client was not told";
    ::close(client);
    EXPECT_EQ(Published(dir), std::vector<std::string>{});
    const std::string log = ReadAll(dir / "lvmachine.log");
    EXPECT_NE(log.find(std::string("stopping on ") + name, from), std::string::npos) << log;
  }
}

TEST_F(ServerService, StayBesideARunningServerWaitsAndThenServesInItsPlace) {
  const fs::path dir = Dir();
  // Only what this test's servers log counts (a repeat finds the file as
  // the last run left it).
  std::size_t from = ReadAll(dir / "lvmachine.log").size();
  const auto logged = [&](const std::string& text) {
    const std::string log = ReadAll(dir / "lvmachine.log");
    return log.size() > from && log.find(text, from) != std::string::npos;
  };
  ChildProcess first(Server(), {"--dir", dir.string()});
  int client = -1;
  ASSERT_TRUE(Eventually([&] { return (client = RawClient()) >= 0; }, 10));
  const std::string waits = "; this one serves, staying, when it ends";

  // A waiter stopped while it waits ends at once and touches nothing.
  {
    ChildProcess stopped(Server(), {"--stay", "--dir", dir.string()});
    ASSERT_TRUE(Eventually([&] { return logged(waits); }, 10));
    ASSERT_EQ(::kill(stopped.pid(), SIGTERM), 0);
    EXPECT_EQ(ExitCode(stopped.Finish()), 0);
    EXPECT_TRUE(fs::exists(dir / "machine.sock"));
    EXPECT_TRUE(Running(first.pid()));
  }

  from = ReadAll(dir / "lvmachine.log").size();
  ChildProcess stay(Server(), {"--stay", "--dir", dir.string()});
  ASSERT_TRUE(Eventually([&] { return logged(waits); }, 10));
  EXPECT_TRUE(logged("the server " + std::to_string(first.pid()) + " serves "));
  EXPECT_TRUE(Running(stay.pid()));

  // The running server's last client leaves: it ends, and the waiter serves.
  ::close(client);
  EXPECT_EQ(ExitCode(first.Finish()), 0);
  ASSERT_TRUE(Eventually([&] {
    return ReadAll(dir / "machine.lock") == std::to_string(stay.pid()) + "\n";
  }, 10));
  ASSERT_TRUE(Eventually([&] {
    const int fd = RawClient();
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }, 10));
  ASSERT_EQ(::kill(stay.pid(), SIGTERM), 0);
  EXPECT_EQ(ExitCode(stay.Finish()), 0);
  EXPECT_EQ(Published(dir), std::vector<std::string>{});
}

// XDG_STATE_HOME counts only as an absolute path: a relative one would give
// a machine per working folder, with relative links published.
TEST_F(ServerService, ARelativeXdgStateHomeIsIgnored) {
  const fs::path home = fs::path(Dir()) / "home";
  const std::string machine_dir = Dir();
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> saved_home =
      old_home ? std::optional<std::string>(old_home) : std::nullopt;
  fs::create_directories(home);
  unsetenv("LORVIK_MACHINE_DIR");
  setenv("HOME", home.c_str(), 1);
  const std::string absolute = (home / "state").string();
  const struct {
    const char* xdg;
    fs::path expected;
  } cases[] = {
      {nullptr, home / ".local/state/lorvik"},
      {"relative/state", home / ".local/state/lorvik"},
      {"", home / ".local/state/lorvik"},
      {absolute.c_str(), home / "state" / "lorvik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg) setenv("XDG_STATE_HOME", c.xdg, 1); else unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(win32::MachineStateDir(), c.expected);
  }
  unsetenv("XDG_STATE_HOME");
  if (saved_home) setenv("HOME", saved_home->c_str(), 1); else unsetenv("HOME");
  setenv("LORVIK_MACHINE_DIR", machine_dir.c_str(), 1);
}

}  // namespace
}  // namespace shared
