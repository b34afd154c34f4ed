// The admission of the machine server's clients.
#include "client_acceptor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "server_log.h"

namespace machine {
namespace {

int OpenReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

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
    : listen_fd_(listen_fd), max_clients_(max_clients), reserve_fd_(OpenReserve()) {}

ClientAcceptor::~ClientAcceptor() {
  if (reserve_fd_ >= 0) {
    ::close(reserve_fd_);
  }
}

int ClientAcceptor::Accept(int clients) {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) {
      Shed();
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

// Out of descriptors: the waiting client is accepted with the reserve's
// descriptor and closed at once.
void ClientAcceptor::Shed() {
  LogShortage();
  if (reserve_fd_ < 0) {
    reserve_fd_ = OpenReserve();
  }
  if (reserve_fd_ < 0) {
    std::this_thread::sleep_for(kPause);
    return;
  }
  ::close(reserve_fd_);
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  }
  reserve_fd_ = OpenReserve();
}

}  // namespace machine
