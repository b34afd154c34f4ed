// candump log lines and files: the lines we write, the lines we read
// (including those of other writers and odd ones), and interface names.
#include <traffic/candump_file.h>
#include <traffic/candump_line.h>
#include <traffic/channel_key.h>

#include "traffic_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace name_traffic {
namespace {

using orbalink::tap::Direction;
using test::MakeEntry;

// Each entry is formatted and compared whole: the time with six fraction digits, the interface
// from the channel, the id padded by kind, the hex data and the direction flag.
TEST(CandumpLine, WrittenLines) {
  auto remote = MakeEntry(5, 0x7FF, {});
  remote.remote = 1;
  remote.length = 3;
  // devType 0x40 shows in decimal as lv64 in the expected line; entries made without a direction
  // write " R".
  auto extended = MakeEntry(1702459200000000, 0x5, {0xDE, 0xAD}, 0, Direction::kTransmit);
  extended.extended = 1;
  extended.devType = 0x40;
  extended.canIndex = 2;
  struct Case {
    orbalink::tap::Entry entry;
    const char* line;
  };
  // The cases cover a data frame, an extended frame, a remote frame with a length digit and an
  // extended frame with no data.
  const Case cases[] = {
      {MakeEntry(1702459200123456, 5, {'H', 'e', 'l', 'l', 'o'}),
       "(1702459200.123456) lv1_0_0 005#48656C6C6F R"},
      {extended, "(1702459200.000000) lv64_0_2 00000005#DEAD T"},
      {remote, "(0.000005) lv1_0_0 7FF#R3 R"},
      {MakeEntry(1, 0x1ABCDEF0, {}), "(0.000001) lv1_0_0 1ABCDEF0# R"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCandumpLine(c.entry), c.line);
}

TEST(CandumpLine, ReadLines) {
  struct Case {
    const char* line;
    std::int64_t timeUs;
    const char* interface;
    unsigned long id;
    bool extended;
    bool remote;
    int length;
    std::optional<Direction> direction;
  };
  // Cases cover a line with no direction, a short fraction padded to microseconds with a CRLF end,
  // a seven-digit fraction cut to six, tabs and extra blanks with a lowercase r and length 8, and
  // an all-zero eight-digit id that still counts as extended.
  const Case cases[] = {
      {"(1702459200.123456) can0 005#48656C6C6F", 1702459200123456, "can0", 5, false, false, 5,
       std::nullopt},
      {"(1702459200.5) lv1_0_0 1ABCDEF0#0011 T\r", 1702459200500000, "lv1_0_0", 0x1ABCDEF0, true,
       false, 2, Direction::kTransmit},
      {"(1.1234567) vcan0 123#R R", 1123456, "vcan0", 0x123, false, true, 0, Direction::kReceive},
      {"(2.000000)\tx   7FF#r8  ", 2000000, "x", 0x7FF, false, true, 8, std::nullopt},
      {"(3.0) x 00000000#", 3000000, "x", 0, true, false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCandumpLine(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(parsed->timeUs, c.timeUs) << c.line;
    EXPECT_EQ(parsed->interface, c.interface) << c.line;
    EXPECT_EQ(parsed->frame.id, c.id) << c.line;
    EXPECT_EQ(parsed->frame.extended != 0, c.extended) << c.line;
    EXPECT_EQ(parsed->frame.remote != 0, c.remote) << c.line;
    EXPECT_EQ(parsed->frame.length, c.length) << c.line;
    EXPECT_EQ(parsed->direction, c.direction) << c.line;
  }
  const auto hello = ParseCandumpLine("(1.0) can0 005#48656C6C6F");
  // The parsed data bytes are compared as characters against the expected text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hello->frame.data), 5), "Hello");
}

TEST(CandumpLine, OddLinesAreNoFrames) {
  // Each line must be rejected; together they reach the checks of ParseTime, ParseId and
  // ParseData, the token count, the direction flag and the empty line.
  const char* const lines[] = {
      "(3.0) x 123##1112233",                // CAN FD
      "(3.0) x 20000080#0000000000000000",   // error frame
      "(3.0) x 800#00",                      // standard identifier beyond 11 bits
      "(3.0) x 12#00",                       // neither 3 nor 8 digits
      "(3.0) x 123#0",                       // half a byte
      "(3.0) x 123#001122334455667788",      // nine bytes
      "(3.0) x 123#R9",
      "(3.0) x 123#GG",
      "(3.0) x 123#00 X",
      "(3.0) x 123#00 R extra",
      "(3) x 123#00",
      "(.5) x 123#00",
      "(3.) x 123#00",
      "(-3.0) x 123#00",
      "(9999999999999.0) x 123#00",          // seconds beyond what we keep
      "3.0 x 123#00",
      "(3.0) 123#00",
      "(3.0) x",
      "",
  };
  for (const char* line : lines) EXPECT_FALSE(ParseCandumpLine(line)) << line;
}

TEST(CandumpLine, WrittenLinesReadBackToTheSameFrame) {
  // The largest extended id and the bytes 0 and 0xFF test both ends of the id and hex formatting.
  auto entry = MakeEntry(1702459200654321, 0x1FFFFFFF, {0, 1, 2, 3, 4, 5, 6, 0xFF}, 0,
                         Direction::kTransmit);
  entry.devIndex = 3;
  const auto parsed = ParseCandumpLine(FormatCandumpLine(entry));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->timeUs, entry.timeUs);
  // devIndex 3 appears as the middle number of the interface name.
  EXPECT_EQ(parsed->interface, "lv1_3_0");
  EXPECT_EQ(parsed->frame.id, entry.id);
  EXPECT_EQ(0, std::memcmp(parsed->frame.data, entry.data, 8));
  // Formatting the parsed frame gives the same line as formatting the entry, so interface name and
  // direction survive the round trip.
  EXPECT_EQ(FormatCandumpLine(*parsed), FormatCandumpLine(entry));
}

TEST(CandumpFile, FramesInOrderWithEmptyLinesPassedAndOddLinesCounted) {
  // The input mixes an empty line, a blank line ending in CR, a garbage line and a "##" line, and
  // its last line has no newline.
  std::istringstream in(
      "(1.0) can0 001#01\n\n  \r\n(2.0) can0 002#02\ngarbage\n(3.0) can0 003##0\n(4.0) can0 004#04");
  const auto log = ReadCandumpLog(in);
  ASSERT_EQ(log.frames.size(), 3u);
  EXPECT_EQ(log.frames[2].frame.id, 4u);  // the last line has no line end
  // The garbage and "##" lines are the two skipped; the blank ones are not counted.
  EXPECT_EQ(log.skipped, 2u);
  CandumpLog missing;
  // A path that cannot be opened gives false.
  EXPECT_FALSE(ReadCandumpFile("/nonexistent/x.log", missing));
}

TEST(InterfaceName, OursReadBackOthersDoNot) {
  EXPECT_EQ(InterfaceName({0x41, 7, 3}), "lv65_7_3");
  EXPECT_EQ(ParseInterfaceName("lv65_7_3"), (ChannelKey{0x41, 7, 3}));
  // Rejected names cover another tool's name, too few and too many parts, a byte over 255, a
  // leading zero, a non-digit, and the prefix alone.
  for (const char* other : {"can0", "lv1_0", "lv1_0_0_0", "lv256_0_0", "lv01_0_0", "lv1_0_x", "lv"}) {
    EXPECT_FALSE(ParseInterfaceName(other)) << other;
  }
}

}  // namespace
}  // namespace name_traffic
