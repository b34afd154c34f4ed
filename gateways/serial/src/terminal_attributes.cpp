// Reading and setting a terminal's attributes through the kernel's termios2
// record, the one that carries any speed (pyserial sets rates such as 250000
// with BOTHER). Kept apart: the kernel's record clashes with the C library's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial/terminal_settings.h"

namespace serial {

bool ReadTerminalAttributes(int fd, TerminalAttributes& attributes) {
  struct termios2 kernel {};
  if (ioctl(fd, TCGETS2, &kernel) != 0) {
    return false;
  }
  attributes.iflag = kernel.c_iflag;
  attributes.cflag = kernel.c_cflag;
  attributes.lflag = kernel.c_lflag;
  attributes.output_speed = kernel.c_ospeed;
  attributes.start_char = kernel.c_cc[VSTART];
  attributes.stop_char = kernel.c_cc[VSTOP];
  return true;
}

bool MakeTerminalRaw(int fd, uint32_t baud) {
  struct termios2 kernel {};
  if (ioctl(fd, TCGETS2, &kernel) != 0) {
    return false;
  }
  kernel.c_iflag = 0;
  kernel.c_oflag = 0;
  kernel.c_lflag = EXTPROC;
  kernel.c_cflag = (kernel.c_cflag & ~(CBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CREAD |
                   CLOCAL | BOTHER;
  kernel.c_ispeed = baud;
  kernel.c_ospeed = baud;
  kernel.c_cc[VMIN] = 1;
  kernel.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &kernel) == 0;
}

bool SetExternalProcessing(int fd, bool on) {
  struct termios2 kernel {};
  if (ioctl(fd, TCGETS2, &kernel) != 0) {
    return false;
  }
  if (((kernel.c_lflag & EXTPROC) != 0) == on) {
    return true;
  }
  kernel.c_lflag = on ? kernel.c_lflag | EXTPROC : kernel.c_lflag & ~EXTPROC;
  return ioctl(fd, TCSETS2, &kernel) == 0;
}

}  // namespace serial
