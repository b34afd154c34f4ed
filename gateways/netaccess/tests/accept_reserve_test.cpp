// Accepting when the process has run out of file descriptors, in a child
// process whose descriptors the test takes: the waiting client is turned
// away at once instead of being left hanging (and the accepting loop
// spinning on the error), and an accepted client's owner check still reads
// the socket tables with the reserve's descriptor lent to it.
#include <netaccess/accept_reserve.h>
#include <netaccess/client_access.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace netaccess {
namespace {

int Listen(sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  return fd;
}

int Connect(const sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
             ? fd
             : -1;
}

// The child's steps; 0 when every one went as it should, else the step.
int OutOfDescriptors() {
  const rlimit limit{64, 64};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
  sockaddr_in address{};
  const int listener = Listen(address);
  AcceptReserve reserve;
  const int turnedAway = Connect(address);
  if (listener < 0 || turnedAway < 0) return 11;
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);

  bool shed = false;
  if (reserve.Accept(listener, SOCK_CLOEXEC, shed) != -1 || !shed) return 1;
  char byte;
  if (read(turnedAway, &byte, 1) != 0) return 2;  // closed, not left waiting

  close(taken.back());  // one for the next client's socket
  taken.pop_back();
  const int next = Connect(address);
  close(taken.back());  // one for accepting it
  taken.pop_back();
  const int accepted = reserve.Accept(listener, SOCK_CLOEXEC, shed);
  if (next < 0 || accepted < 0 || shed) return 3;
  if (AdmitClient(accepted, AllowList{}).admitted) return 4;  // no descriptor to look with
  if (!reserve.Lend([&] { return AdmitClient(accepted, AllowList{}); }).admitted) return 5;
  return 0;
}

TEST(AcceptReserve, OutOfDescriptorsTheClientIsTurnedAwayAndTheOwnerStillAdmitted) {
  const pid_t child = fork();
  if (child == 0) _exit(OutOfDescriptors());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " went wrong";
}

}  // namespace
}  // namespace netaccess
