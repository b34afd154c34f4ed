// The stop signals' descriptor.
#include "stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace machine {

int BlockStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // A signal ignored (as a shell leaves SIGINT to a job in the background)
  // would never be pending.
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  const int fd = ::signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd >= 0) {
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  }
  return fd;
}

int WaitForStopSignal(int fd, std::chrono::milliseconds timeout) {
  if (fd < 0) {
    ::poll(nullptr, 0, static_cast<int>(timeout.count()));
    return 0;
  }
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    return 0;
  }
  signalfd_siginfo info{};
  return ::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)
             ? static_cast<int>(info.ssi_signo)
             : 0;
}

}  // namespace machine
