// The SLCAN codec: lines of both directions parsed from a table, frames
// encoded and read back, and a byte stream split at CR and BEL with broken,
// overlong and binary input counted, never thrown.
#include <wire/slcan_codec.h>

#include <testing/can_frames.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slcan {
namespace {

using lorvik_testing::MakeFrame;
using lorvik_testing::SameFrame;

struct ParseCase {
  const char* text;
  Kind kind;
  std::uint32_t value = 0;
};

TEST(SlcanCodec, ParsesEveryCommandAndAnswer) {
  const ParseCase cases[] = {
      {"", Kind::kDone},
      {"z", Kind::kSent},
      {"Z", Kind::kSent},
      {"F84", Kind::kStatus, 0x84},
      {"Fa0", Kind::kStatus, 0xA0},
      {"F", Kind::kStatusQuery},
      {"V1013", Kind::kVersion, 0x1013},
      {"V", Kind::kVersionQuery},
      {"N", Kind::kSerialQuery},
      {"S0", Kind::kBitrate, 0},
      {"S8", Kind::kBitrate, 8},
      {"s031C", Kind::kBitTiming, 0x031C},
      {"O", Kind::kOpen},
      {"L", Kind::kListenOnly},
      {"C", Kind::kClose},
      {"Z0", Kind::kTimestamps, 0},
      {"Z1", Kind::kTimestamps, 1},
      {"M00000000", Kind::kAcceptCode, 0},
      {"mFFFFFFFF", Kind::kAcceptMask, 0xFFFFFFFF},
      // refused forms
      {"S9", Kind::kMalformed},
      {"S", Kind::kMalformed},
      {"s03", Kind::kMalformed},
      {"Ox", Kind::kMalformed},
      {"Z2", Kind::kMalformed},
      {"F1", Kind::kMalformed},
      {"zz", Kind::kMalformed},
      {"M0000000G", Kind::kMalformed},
      {"x", Kind::kMalformed},
      {"\xff\x01", Kind::kMalformed},
  };
  for (const ParseCase& c : cases) {
    const Line line = Parse(c.text);
    EXPECT_EQ(line.kind, c.kind) << '"' << c.text << '"';
    EXPECT_EQ(line.value, c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(Parse("NA1b2").text, "A1b2");
}

struct FrameCase {
  const char* text;
  bool valid;
  ULONG id = 0;
  BYTE extended = 0;
  BYTE remote = 0;
  BYTE length = 0;
  std::vector<BYTE> data = {};
  int timestamp = -1;
};

TEST(SlcanCodec, ParsesFramesAndRejectsBadOnes) {
  const FrameCase cases[] = {
      {"t1232AB01", true, 0x123, 0, 0, 2, {0xAB, 0x01}},
      {"t7ff0", true, 0x7FF, 0, 0, 0},
      {"t1232ab01EA5F", true, 0x123, 0, 0, 2, {0xAB, 0x01}, 0xEA5F},
      {"T1FFFFFFF81122334455667788", true, 0x1FFFFFFF, 1, 0, 8,
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"T1FFFFFFF81122334455667788EA5F", true, 0x1FFFFFFF, 1, 0, 8,
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0xEA5F},
      {"r1238", true, 0x123, 0, 1, 8},
      {"R000000010", true, 1, 1, 1, 0},
      {"r12380001", true, 0x123, 0, 1, 8, {}, 1},
      {"t8000", false},                       // 11-bit id too wide
      {"T200000000", false},                  // 29-bit id too wide
      {"t1239", false},                       // DLC above 8
      {"t1232AB0", false},                    // a digit short
      {"t1232AB012", false},                  // a digit over, no time stamp
      {"t1232AG01", false},                   // bad hex
      {"t12", false},                         // broken off
      {"t1232AB01EA60", false},               // time stamp above 59999
      {"t 232AB01", false},
  };
  for (const FrameCase& c : cases) {
    const Line line = Parse(c.text);
    ASSERT_EQ(line.kind == Kind::kFrame, c.valid) << c.text;
    if (!c.valid) {
      continue;
    }
    EXPECT_EQ(line.frame.id, c.id) << c.text;
    EXPECT_EQ(line.frame.extended, c.extended) << c.text;
    EXPECT_EQ(line.frame.remote, c.remote) << c.text;
    EXPECT_EQ(line.frame.length, c.length) << c.text;
    EXPECT_EQ(std::vector<BYTE>(line.frame.data, line.frame.data + c.data.size()), c.data);
    EXPECT_EQ(line.timestamp ? int{*line.timestamp} : -1, c.timestamp) << c.text;
  }
}

TEST(SlcanCodec, EncodedFramesReadBackTheSame) {
  CANFrame standard = MakeFrame(0x5A5, 3, 0xC3);
  CANFrame extended = MakeFrame(0x1ABCDEF0, 8, 0x0F);
  extended.extended = 1;
  CANFrame remote = MakeFrame(0x7FF, 4);
  remote.remote = 1;
  CANFrame extendedRemote = MakeFrame(0, 0);
  extendedRemote.extended = extendedRemote.remote = 1;
  EXPECT_EQ(EncodeFrame(standard), "t5A53C3C3C3\r");
  EXPECT_EQ(EncodeFrame(extended, 59999), "T1ABCDEF080F0F0F0F0F0F0F0FEA5F\r");
  EXPECT_EQ(EncodeFrame(remote), "r7FF4\r");
  EXPECT_EQ(EncodeFrame(extendedRemote), "R000000000\r");
  for (const CANFrame& frame : {standard, extended, remote, extendedRemote}) {
    const std::string line = EncodeFrame(frame);
    const Line parsed = Parse(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_EQ(parsed.kind, Kind::kFrame) << line;
    EXPECT_TRUE(SameFrame(parsed.frame, frame)) << line;
  }
  EXPECT_EQ(EncodeSent(standard), "z\r");
  EXPECT_EQ(EncodeSent(extended), "Z\r");
  EXPECT_EQ(EncodeStatus(0xA4), "FA4\r");
  EXPECT_EQ(Encode("S6"), "S6\r");
}

std::vector<Kind> Kinds(Decoder& decoder) {
  std::vector<Kind> kinds;
  while (const auto line = decoder.Next()) {
    kinds.push_back(line->kind);
  }
  return kinds;
}

TEST(SlcanCodec, StreamSplitsAtCrAndBellAcrossFeeds) {
  Decoder decoder;
  const std::string stream = "z\rt1230\r\aF00\rZ\r\r";
  for (const char c : stream) {  // one byte at a time: every split point
    decoder.Feed(&c, 1);
  }
  EXPECT_EQ(Kinds(decoder), (std::vector<Kind>{Kind::kSent, Kind::kFrame, Kind::kRefused,
                                               Kind::kStatus, Kind::kSent, Kind::kDone}));
  EXPECT_EQ(decoder.Malformed(), 0u);
  EXPECT_EQ(decoder.Partial(), 0u);
}

TEST(SlcanCodec, BrokenOverlongAndBinaryInputIsCountedAndSkipped) {
  Decoder decoder;
  const std::string overlong(5000, '1');
  std::string binary("\x00\x01\x1b[2J", 7);
  for (int i = 0x80; i < 0x90; ++i) {
    binary += static_cast<char>(i);
  }
  // A frame broken off by the next frame, one broken off by a bell, an
  // overlong line, binary noise: each is one malformed line, and the good
  // frames after them are read.
  const std::string stream = "t12t1230\r" "t45\a" + overlong + "\r" + binary + "\rt1231AA\r";
  decoder.Feed(stream.data(), stream.size());
  EXPECT_EQ(Kinds(decoder), (std::vector<Kind>{Kind::kMalformed, Kind::kFrame, Kind::kMalformed,
                                               Kind::kRefused, Kind::kOverlong,
                                               Kind::kMalformed, Kind::kFrame}));
  EXPECT_EQ(decoder.Malformed(), 4u);
  // A partial line is held, bounded, until the stream goes on or is reset.
  decoder.Feed(overlong.data(), overlong.size());
  EXPECT_TRUE(Kinds(decoder).empty());
  EXPECT_LE(decoder.Partial(), kMaxLine);
  decoder.Reset();
  decoder.Feed("t1230\r", 6);
  EXPECT_EQ(Kinds(decoder), (std::vector<Kind>{Kind::kFrame}));
}

TEST(SlcanCodec, NearestBitrateCode) {
  EXPECT_EQ(NearestBitrateCode(1000000), 8u);
  EXPECT_EQ(NearestBitrateCode(500000), 6u);
  EXPECT_EQ(NearestBitrateCode(125000), 4u);
  EXPECT_EQ(NearestBitrateCode(10000), 0u);
  EXPECT_EQ(NearestBitrateCode(833333), 7u);  // nearer 800k than 1M
  EXPECT_EQ(NearestBitrateCode(83333), 3u);   // nearer 100k than 50k
  EXPECT_EQ(NearestBitrateCode(5000), 0u);
  EXPECT_EQ(NearestBitrateCode(0), 0u);
}

}  // namespace
}  // namespace slcan
