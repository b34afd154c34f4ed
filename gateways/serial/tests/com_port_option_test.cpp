// COM-PORT-OPTION commands on a stand-in port: what reaches the port and
// what is answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_serial_port.h"
#include "serial/com_port_option.h"

namespace serial {
namespace {

using testing::FakeSerialPort;

std::string Answer(std::initializer_list<int> value) {
  std::string frame = "\xFF\xFA\x2C";
  for (int byte : value) {
    frame += static_cast<char>(byte);
    if (byte == 0xFF) frame += '\xFF';
  }
  return frame + "\xFF\xF0";
}

std::string Send(ComPortOption& option, FakeSerialPort& port, std::vector<uint8_t> command) {
  return option.Handle(command.data(), command.size(), port);
}

struct CommandCase {
  std::vector<uint8_t> command;
  std::string answer;
};

TEST(ComPortOption, ConfigurationCommandsAreAnsweredWithTheValueInForce) {
  const CommandCase cases[] = {
      {{1, 0, 0, 0x25, 0x80}, Answer({101, 0, 0, 0x25, 0x80})},  // 9600 set
      {{1, 0, 0, 0, 0}, Answer({101, 0, 0, 0x25, 0x80})},        // asked
      {{1, 0, 0}, Answer({101, 0, 0, 0x25, 0x80})},              // cut short: asked
      {{2, 7}, Answer({102, 7})},
      {{2, 9}, Answer({102, 7})},  // out of range: the size kept
      {{3, 3}, Answer({103, 3})},  // even
      {{3, 0}, Answer({103, 3})},
      {{4, 3}, Answer({104, 3})},  // 1.5 stop bits
      {{4, 2}, Answer({104, 2})},
      {{10, 0x60}, Answer({110, 0x60})},
      {{6}, Answer({106, 0x60})},  // nothing queued: both transmit registers empty
      {{11, 0x10}, Answer({111, 0x10})},
      {{7}, Answer({107, 0x10})},  // CTS and DSR on, masked to CTS
      {{0}, Answer({100, 'L', 'o', 'r', 'v', 'i', 'k'})},
      {{0, 'x'}, ""},  // the client's own signature
      {{12, 1}, Answer({112, 1})},
      {{12, 4}, ""},
      {{99, 1}, ""},
  };
  FakeSerialPort port;
  ComPortOption option("Lorvik");
  for (const CommandCase& c : cases) {
    EXPECT_EQ(Send(option, port, c.command), c.answer) << int{c.command[0]};
  }
  EXPECT_EQ(port.baud.BaudRate, 9600u);
  EXPECT_EQ(port.line.WordLength, 7);
  EXPECT_EQ(port.line.Parity, EVEN_PARITY);
  EXPECT_EQ(port.line.StopBits, STOP_BITS_2);
  EXPECT_EQ(port.last_purge, SERIAL_PURGE_RXABORT | SERIAL_PURGE_RXCLEAR);
}

TEST(ComPortOption, ARefusedRequestIsAnsweredWithWhatThePortKept) {
  FakeSerialPort port;
  port.refused = {IOCTL_SERIAL_SET_BAUD_RATE, IOCTL_SERIAL_SET_DTR};
  ComPortOption option("Lorvik");
  EXPECT_EQ(Send(option, port, {1, 0, 1, 0xC2, 0}), Answer({101, 0, 0, 4, 0xB0}));  // 1200 kept
  EXPECT_EQ(Send(option, port, {5, 9}), Answer({105, 9}));   // DTR off
  EXPECT_EQ(Send(option, port, {5, 8}), Answer({105, 9}));   // on refused: still off
  EXPECT_EQ(Send(option, port, {5, 7}), Answer({105, 9}));
}

TEST(ComPortOption, SetControlChangesFlowAndLinesAndReportsThem) {
  const CommandCase cases[] = {
      {{5, 0}, Answer({105, 1})},
      {{5, 3}, Answer({105, 3})},
      {{5, 13}, Answer({105, 16})},  // hardware both ways
      {{5, 14}, Answer({105, 14})},  // inbound off, outbound stays
      {{5, 0}, Answer({105, 3})},
      {{5, 2}, Answer({105, 2})},
      {{5, 13}, Answer({105, 15})},
      {{5, 19}, Answer({105, 19})},  // DSR flow out
      {{5, 18}, Answer({105, 18})},  // DTR flow in
      {{5, 1}, Answer({105, 1})},
      {{5, 13}, Answer({105, 14})},
      {{5, 5}, Answer({105, 5})},
      {{5, 4}, Answer({105, 5})},
      {{5, 6}, Answer({105, 6})},
      {{5, 12}, Answer({105, 12})},
      {{5, 10}, Answer({105, 12})},
      {{5, 11}, Answer({105, 11})},
      {{5, 20}, ""},
      {{5}, ""},
  };
  FakeSerialPort port;
  ComPortOption option("Lorvik");
  for (const CommandCase& c : cases) {
    EXPECT_EQ(Send(option, port, c.command), c.answer) << "value " << int{c.command.back()};
  }
  EXPECT_EQ(port.flow.ControlHandShake, SERIAL_DTR_CONTROL);
  EXPECT_EQ(port.flow.FlowReplace, SERIAL_RTS_CONTROL);
}

// A receive queue overrun reaches a client whose line-state mask has the
// overrun bit (2), as an unasked NOTIFY-LINESTATE, and shows in the line
// state it asks for; other clients hear nothing of it.
TEST(ComPortOption, ReceiveOverrunsAreNotifiedToAClientThatAsked) {
  SERIAL_STATUS overran{};
  overran.Errors = SERIAL_ERROR_QUEUEOVERRUN;
  overran.AmountInInQueue = 4096;
  SERIAL_STATUS quiet{};
  quiet.AmountInInQueue = 4096;
  FakeSerialPort port;
  ComPortOption option("Lorvik");
  EXPECT_EQ(option.Overrun(overran), "");  // mask 0: nothing asked
  EXPECT_EQ(Send(option, port, {10, 0x03}), Answer({110, 0x03}));
  EXPECT_EQ(option.Overrun(overran), Answer({106, 0x03}));
  EXPECT_EQ(option.Overrun(quiet), "");
  port.status = overran;
  EXPECT_EQ(Send(option, port, {6}), Answer({106, 0x03}));
  EXPECT_EQ(Send(option, port, {10, 0x01}), Answer({110, 0x01}));
  EXPECT_EQ(option.Overrun(overran), "");
}

}  // namespace
}  // namespace serial
