// The admission of the machine server's clients.
#include "client_acceptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "server_log.h"

namespace machine {
namespace {

int OpenReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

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
  shedding_ = false;
  if (clients >= max_clients_) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Out of descriptors: the waiting client is accepted with the reserve's
// descriptor and closed at once.
void ClientAcceptor::Shed() {
  if (!shedding_) {
    LogLine("out of file descriptors: clients are turned away");
    shedding_ = true;
  }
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
