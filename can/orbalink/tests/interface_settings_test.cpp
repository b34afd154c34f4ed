// interfaces.ini: the SocketCAN interfaces and SLCAN ttys of cards, their
// defaults, and values that do not parse.
#include "interface_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orbalink {
namespace {

class InterfaceSettingsTest : public ::testing::Test {
 protected:
  // The temporary ofstream is flushed and closed at the end of the statement, before any lookup
  // reads the file.
  void Write(const std::string& text) { std::ofstream(InterfaceSettingsFile()) << text; }
  void TearDown() override { std::filesystem::remove(InterfaceSettingsFile()); }
};

// Without a file, a SocketCAN channel gets "can" plus its channel number whatever the card, and an
// SLCAN card gets "/dev/ttyACM" plus its card number.
TEST_F(InterfaceSettingsTest, MissingFileGivesTheDefaults) {
  std::filesystem::remove(InterfaceSettingsFile());
  EXPECT_EQ(SocketCanInterface(0, 0), "can0");
  EXPECT_EQ(SocketCanInterface(3, 2), "can2");
  EXPECT_EQ(SlcanTty(0), "/dev/ttyACM0");
  EXPECT_EQ(SlcanTty(2), "/dev/ttyACM2");
}

TEST_F(InterfaceSettingsTest, ListedEntriesAreUsedAndGapsFallBack) {
  // Card0's list is split on commas with spaces trimmed; the empty third entry and the invalid
  // fourth fall back to defaults. The SLCAN Card2 value has a speed that is not a number.
  Write("[SocketCAN]\nCard0=vcan0, vcan1 ,,bad/name\nCard1=slcan0\n"
        "[SLCAN]\nCard0=/dev/ttyUSB0@115200\nCard1=ttyUSB1\nCard2=/dev/ttyS0@fast\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SocketCanInterface(0, 0), "vcan0");
  EXPECT_EQ(SocketCanInterface(0, 1), "vcan1");
  EXPECT_EQ(SocketCanInterface(0, 2), "can2");  // empty entry
  EXPECT_EQ(SocketCanInterface(0, 3), "can3");  // not an interface name
  EXPECT_EQ(SocketCanInterface(1, 0), "slcan0");
  EXPECT_EQ(SocketCanInterface(1, 1), "can1");  // past the list
  EXPECT_EQ(SocketCanInterface(2, 0), "can0");  // no key
  EXPECT_EQ(SlcanTty(0), "/dev/ttyUSB0@115200");
  EXPECT_EQ(SlcanTty(1), "/dev/ttyACM1");  // not an absolute path
  EXPECT_EQ(SlcanTty(2), "/dev/ttyACM2");  // speed is not a number
  EXPECT_EQ(SlcanTty(3), "/dev/ttyACM3");
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  // The warning names both the rejected entry and the default that replaces it.
  EXPECT_NE(warnings.find("[SocketCAN] Card0 entry \"bad/name\" is not valid; using can3"),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("[SLCAN] Card1 entry \"ttyUSB1\""), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("[SLCAN] Card2 entry \"/dev/ttyS0@fast\""), std::string::npos)
      << warnings;
}

// Valid names are 1 to 15 characters, are neither "." nor "..", and contain no '/', ':' or space;
// 16 characters is refused.
TEST(InterfaceName, KernelRulesForNetworkInterfaceNames) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {{"can0", true},  {"vcan-test.1", true}, {"abcdefghijklmno", true},
               {"", false},     {"abcdefghijklmnop", false}, {".", false},
               {"..", false},   {"a/b", false},       {"can0:1", false},
               {"can 0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsInterfaceName(c.name), c.valid) << c.name;
  }
}

// A path must be absolute with no spaces. Speed is 0 when no '@' is given; after '@' it must be a
// positive decimal number. 1000000 is accepted and 100000001 refused.
TEST(TtyName, PathAndOptionalSpeed) {
  const struct {
    const char* text;
    const char* path;  // null: refused
    DWORD speed;
  } cases[] = {{"/dev/ttyACM0", "/dev/ttyACM0", 0},
               {"/dev/ttyUSB0@115200", "/dev/ttyUSB0", 115200},
               {"/tmp/lorvik/dev/can0@1000000", "/tmp/lorvik/dev/can0", 1000000},
               {"/dev/ttyUSB0@", nullptr, 0},
               {"/dev/ttyUSB0@0", nullptr, 0},
               {"/dev/ttyUSB0@-9600", nullptr, 0},
               {"/dev/ttyUSB0@9600x", nullptr, 0},
               {"/dev/ttyUSB0@100000001", nullptr, 0},
               {"/dev/tty USB0", nullptr, 0},
               {"ttyUSB0", nullptr, 0},
               {"/", nullptr, 0},
               {"", nullptr, 0}};
  for (const auto& c : cases) {
    const auto tty = ParseTtyName(c.text);
    // Refused text gives an empty optional, which a null path in the table marks.
    ASSERT_EQ(tty.has_value(), c.path != nullptr) << c.text;
    if (tty) {
      EXPECT_EQ(tty->path, c.path) << c.text;
      EXPECT_EQ(tty->speed, c.speed) << c.text;
    }
  }
}

}  // namespace
}  // namespace orbalink
