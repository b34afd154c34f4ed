// The admission of the machine server's clients.
#include "client_acceptor.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>


#include "server_log.h"

namespace machine {
namespace {

// Descriptors are handed out lowest first: one among the last `headroom`
// below the limit means fewer than that are left free.
bool AmongTheLast(int fd, int headroom) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return false;
  }
  return static_cast<rlim_t>(fd) + static_cast<rlim_t>(headroom) >= limit.rlim_cur;
}

}  // namespace

ClientAcceptor::ClientAcceptor(int listen_fd, int max_clients)
    : listen_fd_(listen_fd), max_clients_(max_clients) {}

int ClientAcceptor::Accept(int clients) {
  bool shed = false;
  const int fd = reserve_.Accept(listen_fd_, SOCK_CLOEXEC, shed);
  if (fd < 0) {
    if (shed) {
      LogShortage();
    }
    return -1;
  }
  if (AmongTheLast(fd, kHeadroom)) {
    ::close(fd);
    LogShortage();
    return -1;
  }
  shedding_ = false;
  if (clients >= max_clients_) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void ClientAcceptor::LogShortage() {
  if (!shedding_) {
    LogLine("out of file descriptors: clients are turned away");
    shedding_ = true;
  }
}

}  // namespace machine
