// Creating the pseudo-terminal: master, slave name, packet mode, raw.
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "serial/terminal_settings.h"

namespace serial {

std::unique_ptr<PseudoTerminal> PseudoTerminal::Create(unsigned baud) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) {
    return nullptr;
  }
  char name[128];
  const int packet = 1;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      ioctl(master, TIOCPKT, &packet) != 0 || !MakeTerminalRaw(master, baud)) {
    close(master);
    return nullptr;
  }
  // Until its slave has been opened once, a master shows no hang-up; one
  // open and close here makes SlaveOpen true only while a program has it.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return nullptr;
  }
  close(slave);
  return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, name));
}

PseudoTerminal::~PseudoTerminal() { close(master_); }

int PseudoTerminal::DuplicateMaster() const { return fcntl(master_, F_DUPFD_CLOEXEC, 0); }

bool PseudoTerminal::SlaveOpen() const {
  pollfd fd{master_, 0, 0};
  return poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

// Counts data bytes only: in packet mode the master is also readable for a
// status packet alone (the slave's attributes changed, a flush), which is
// no program's input.
bool PseudoTerminal::HasInput() const {
  int pending = 0;
  return ioctl(master_, FIONREAD, &pending) == 0 && pending > 0;
}

}  // namespace serial
