// Entry point of every test program: each run gets its own empty machine
// state folder (registry hives, named-object locks), removed at the end, so
// tests never see each other's machine or the developer's own.
//
// Tests run on a private machine inside the test process unless a test
// asks for the shared one (LORVIK_MACHINE=shared before its first device
// I/O). The tests run in a child process; once it has ended (and with it
// its connection to a machine server), a server started for the folder is
// waited for before the folder goes, so no server outlives its test.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Waits (at most a while) until no server holds the folder's server lock.
void WaitForMachineServer(const std::filesystem::path& dir) {
  const int fd = ::open((dir / "machine.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-machine-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 2;
  }
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  // Start-at-log-in entries go to the test's own folder, not the user's.
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("LORVIK_MACHINE", "private", 1);
  const pid_t child = ::fork();
  if (child == 0) {
    std::exit(RUN_ALL_TESTS());
  }
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  WaitForMachineServer(dir);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (child > 0 && WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));  // the test's crash shows as its own
  }
  return child < 0 ? 2 : WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
