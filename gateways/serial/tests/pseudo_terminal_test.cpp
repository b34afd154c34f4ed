// The gateway's pseudo-terminal tells a program's bytes from the status
// packets of packet mode, and an open slave from a closed one.
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace serial {
namespace {

TEST(PseudoTerminal, OnlyBytesAProgramWroteCountAsInput) {
  const auto terminal = PseudoTerminal::Create(9600);
  ASSERT_TRUE(terminal);
  // Creating it changed the slave's attributes: a status packet waits.
  EXPECT_FALSE(terminal->HasInput());
  EXPECT_FALSE(terminal->SlaveOpen());

  const int slave = open(terminal->SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(terminal->SlaveOpen());
  termios attributes{};
  ASSERT_EQ(tcgetattr(slave, &attributes), 0);
  cfsetospeed(&attributes, B57600);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &attributes), 0);
  EXPECT_FALSE(terminal->HasInput());

  ASSERT_EQ(write(slave, "ab", 2), 2);
  close(slave);
  EXPECT_FALSE(terminal->SlaveOpen());
  EXPECT_TRUE(terminal->HasInput());
}

}  // namespace
}  // namespace serial
