// Accepting with a descriptor in reserve (see accept_reserve.h).
#include <netaccess/accept_reserve.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace netaccess {

// Opening the reserve at construction means the very first running-out of descriptors already
// finds one to give up.
AcceptReserve::AcceptReserve() { Restore(); }

AcceptReserve::~AcceptReserve() { Release(); }

void AcceptReserve::Release() {
  if (reserve_ >= 0) {
    close(reserve_);
    reserve_ = -1;
  }
}

void AcceptReserve::Restore() {
  if (reserve_ < 0) {
    reserve_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
}

int AcceptReserve::Accept(int listen_fd, int flags, bool& shed) {
  shed = false;
  const int fd = accept4(listen_fd, nullptr, nullptr, flags);
  // A success, or any error other than running out of descriptors (EMFILE for this process, ENFILE
  // for the whole system), goes back to the caller unchanged.
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) {
    return fd;
  }
  shed = true;
  if (reserve_ < 0) {
    Restore();  // a descriptor may have come free since
  }
  if (reserve_ < 0) {
    // With no reserve to give up, the waiting client stays queued, so a pause keeps the caller's
    // loop from spinning on the same error.
    std::this_thread::sleep_for(kPause);
    return -1;
  }
  // Closing the reserve frees one descriptor for the second accept4; the client taken with it is
  // closed at once, and Restore then takes the descriptor back.
  Release();
  const int waiting = accept4(listen_fd, nullptr, nullptr, flags);
  if (waiting >= 0) {
    close(waiting);
  }
  Restore();
  return -1;
}

}  // namespace netaccess
