// The ".lorvk" value formats: mapping lines, the "Install" bitmap, the
// Ferrox suffix and the description limit; which files are configurations.
#include <gtest/gtest.h>

#include <filesystem>

#include <config/cfg_format.h>
#include <config/config_file_check.h>
#include <share/text_encoding.h>

namespace name_config {
namespace {

// Rejected lines have fewer than five fields, and a description keeps any later '|' as text.
// Numbers keep their low bits: port 70000 is 70000 − 65536 = 4464, type 300 is 300 − 256 = 44, and
// index -1 becomes 255. A field with no leading digits, such as "x" or an empty one, reads 0.
// Blanks before digits are passed over, so " 7 " gives 7, and "2a" gives 2.
TEST(MappingLine, FieldsSeparatorsAndLowBits) {
  const struct {
    const char* line;
    bool accepted;
    USHORT port;
    BYTE type, index, channel;
    const char* desc;
  } cases[] = {
      {"5|3|0|1|line A", true, 5, 3, 0, 1, "line A"},
      {"5|3|0|1|", true, 5, 3, 0, 1, ""},
      {"5|3|0|1|a|b", true, 5, 3, 0, 1, "a|b"},
      {"5|3|", false, 0, 0, 0, 0, ""},
      {"5|3|0|1", false, 0, 0, 0, 0, ""},
      {"70000|300|-1|x|d", true, 4464, 44, 255, 0, "d"},
      {" 7 |2a|| 1|", true, 7, 2, 0, 1, ""},
  };
  for (const auto& c : cases) {
    const auto item = ParseMappingLine(c.line);
    ASSERT_EQ(item.has_value(), c.accepted) << c.line;
    if (!item) {
      continue;
    }
    EXPECT_EQ(item->PortNo, c.port) << c.line;
    EXPECT_EQ(item->DevType, c.type) << c.line;
    EXPECT_EQ(item->DevIndex, c.index) << c.line;
    EXPECT_EQ(item->CANIndex, c.channel) << c.line;
    EXPECT_EQ(item->Desc, c.desc) << c.line;
    // A line without a converter suffix leaves the address empty.
    EXPECT_EQ(item->IPAddr, "");
  }
}

// The address and ports are taken only from a type 12 line whose description ends with the suffix
// and whose local port is a number; otherwise they stay empty and zero. In every case
// FormatMappingLine writes the description back unchanged, suffix included.
TEST(MappingLine, AFerroxMappingKeepsItsConverterInEitherLanguage) {
  const struct {
    const char* line;
    const char* ip;
    DWORD devPort, localPort;
  } cases[] = {
      {"7|12|0|0|gateway(本机端口:4001 Ferrox设备IP:192.168.1.20 设备端口:8000)", "192.168.1.20",
       8000, 4001},
      {"7|12|0|0|(Local port:0 Ferrox device IP:10.0.0.1 Device port:29536)", "10.0.0.1", 29536, 0},
      {"7|12|0|0|plain", "", 0, 0},
      {"7|12|0|0|(本机端口:x Ferrox设备IP:1.2.3.4 设备端口:8000)", "", 0, 0},
      {"7|12|0|0|(本机端口:1 Ferrox设备IP:1.2.3.4 设备端口:8000) later", "", 0, 0},
      {"7|3|0|0|(本机端口:1 Ferrox设备IP:1.2.3.4 设备端口:8000)", "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto item = ParseMappingLine(c.line);
    ASSERT_TRUE(item) << c.line;
    EXPECT_EQ(item->IPAddr, c.ip) << c.line;
    EXPECT_EQ(item->DevPort, c.devPort) << c.line;
    EXPECT_EQ(item->LocalPort, c.localPort) << c.line;
    EXPECT_EQ(FormatMappingLine(*item), c.line);  // the file format is unchanged
  }
  VComMapItem item;
  item.DevType = kFerroxDevType;
  item.IPAddr = "127.0.0.1";
  item.DevPort = 29536;
  item.LocalPort = 4000;
  // Each value of the language flag gives its own suffix form, and ParseFerroxSuffix reads either
  // one back to the same address and ports.
  for (const bool english : {false, true}) {
    VComMapItem back;
    back.Desc = "line" + FerroxSuffix(item, english);
    ASSERT_TRUE(ParseFerroxSuffix(back));
    EXPECT_EQ(back.IPAddr, item.IPAddr);
    EXPECT_EQ(back.DevPort, item.DevPort);
    EXPECT_EQ(back.LocalPort, item.LocalPort);
  }
}

// A name is taken only when the suffix form matches the line's type (interface form on 64, tty
// form on 65), the name is not empty and the suffix closes the description; the name may itself
// hold brackets, as "/dev/tty(2)" shows.
TEST(MappingLine, InterfaceAndTtyMappingsKeepTheirDeviceNameInEitherLanguage) {
  const struct {
    const char* line;
    const char* name;  // DevName after loading
  } cases[] = {
      {"8|64|0|1|bench(网络接口:can1)", "can1"},
      {"8|64|0|1|(Network interface:vcan0)", "vcan0"},
      {"8|65|0|0|adapter(串口设备:/dev/ttyUSB0@115200)", "/dev/ttyUSB0@115200"},
      {"8|65|0|0|(TTY device:/dev/tty(2))", "/dev/tty(2)"},
      {"8|64|0|0|plain", ""},
      {"8|64|0|0|(网络接口:)", ""},
      {"8|64|0|0|(网络接口:can0) later", ""},
      {"8|64|0|0|(串口设备:/dev/ttyACM0)", ""},  // the tty form on an interface type
      {"8|65|0|0|(Network interface:can0)", ""},
      {"8|12|0|0|(网络接口:can0)", ""},
  };
  for (const auto& c : cases) {
    const auto item = ParseMappingLine(c.line);
    ASSERT_TRUE(item) << c.line;
    EXPECT_EQ(item->DevName, c.name) << c.line;
    EXPECT_EQ(FormatMappingLine(*item), c.line);
  }
  for (const BYTE type : {kSocketCanDevType, kSlcanDevType}) {
    VComMapItem item;
    item.DevType = type;
    item.DevName = type == kSocketCanDevType ? "vcan3" : "/dev/ttyS1";
    for (const bool english : {false, true}) {
      VComMapItem back;
      back.DevType = type;
      back.Desc = "line" + DevNameSuffix(item, english);
      ASSERT_TRUE(ParseDevNameSuffix(back)) << back.Desc;
      EXPECT_EQ(back.DevName, item.DevName);
    }
    // With no name there is nothing to write.
    item.DevName.clear();
    EXPECT_EQ(DevNameSuffix(item, false), "");
  }
  VComMapItem other;
  // Type 1 carries no device name, so a set name still gives no suffix.
  other.DevType = 1;
  other.DevName = "can0";
  EXPECT_EQ(DevNameSuffix(other, true), "");
}

// The limit counts characters, not bytes: each "线" is three UTF-8 bytes, so 230 of them make 690
// bytes.
TEST(MappingLine, DescriptionsAreWrittenWithTheirFirst230Characters) {
  VComMapItem item;
  item.PortNo = 2047;
  item.DevType = 255;
  item.Desc = std::string(300, 'x');
  EXPECT_EQ(FormatMappingLine(item), "2047|255|0|0|" + std::string(230, 'x'));
  std::string chinese;
  for (int i = 0; i < 300; ++i) {
    chinese += "线";
  }
  item.Desc = chinese;
  EXPECT_EQ(FormatMappingLine(item), "2047|255|0|0|" + chinese.substr(0, 230 * 3));
  // With a limit of 2, "a" is the first character and the unfinished multi-byte tail is the
  // second, so all three bytes are kept.
  EXPECT_EQ(name_share::FirstChars("a\xE7\xBA", 2), "a\xE7\xBA");  // a cut character counts once
}

// The text is read as hex pairs, and pair n, bit b is port 8n + b. So "06" sets ports 1 and 2;
// "3Z" reads its leading 3, giving ports 8 and 9; and "G6" has no leading hex digit, so it sets
// nothing. A lone trailing digit is dropped. Only 512 digits count, so "80" (pair 255, bit 7, port
// 2047) is read and the "FF" after it is not.
TEST(InstallBitmap, DecodesPairsAndEncodes512Digits) {
  const struct {
    std::string text;
    std::vector<DWORD> ports;
  } cases[] = {
      {"060000", {1, 2}},
      {"", {}},
      {"061", {1, 2}},
      {"01", {}},  // COM 0 is never wanted
      {"G6" "3Z" "00", {8, 9}},
      {std::string(510, '0') + "80" + "FF", {2047}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeInstallBitmap(c.text), c.ports) << c.text;
  }
  // Port 5 is bit 5 of the first pair, 0x20, so the text starts with "20".
  EXPECT_EQ(EncodeInstallBitmap({5}), "2" + std::string(511, '0'));
  // Port 0 and ports above 2047 have no bit to set.
  EXPECT_EQ(EncodeInstallBitmap({0, 2048, 70000}), std::string(512, '0'));
  const std::vector<DWORD> many = {1, 2, 9, 100, 2047};
  EXPECT_EQ(DecodeInstallBitmap(EncodeInstallBitmap(many)), many);
}

}  // namespace
}  // namespace name_config

// A text qualifies if it is only blanks, or if it has a bracketed NetCfg, DevConfig or ComCfg line
// in any case, with blanks around. Bare names, other sections and non-text bytes do not qualify.
TEST(ConfigurationFile, OneOfTheSectionsOrNothingButBlanksMakesAConfiguration) {
  const struct {
    const char* text;
    bool configuration;
  } cases[] = {
      {"", true},
      {" \n\r\n\t", true},                                 // a new configuration never filled in
      {"[NetCfg]\nCANBaud=20\n", true},
      {"; note\r\n  [ devconfig ]  \r\nCount=0\r\n", true},  // any case, blanks around
      {"[ComCfg]", true},
      {"(1700000000.000000) can0 123#DEADBEEF\n", false},  // a candump log
      {"[General]\nName=x\n", false},                       // another program's settings
      {"NetCfg\nDevConfig\n", false},                       // names that are no section lines
      {"\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe", false},  // binary data
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_config::IsConfigurationText(c.text), c.configuration) << c.text;
  }
}

// A file that does not exist is accepted because it can be created; a folder is refused because it
// cannot be read as a file.
TEST(ConfigurationFile, AMissingFileCanBeMadeAndAFolderCannotBeRead) {
  const auto dir = std::filesystem::temp_directory_path();
  EXPECT_TRUE(name_config::IsConfigurationFile((dir / "lorvik-no-such-file.lorvk").string()));
  EXPECT_FALSE(name_config::IsConfigurationFile(dir.string()));
}
