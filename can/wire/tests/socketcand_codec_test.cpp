// The socketcand codec: messages as other implementations write them decode
// to the right frames, our encodings are byte-exact, and malformed input is
// recognised as such.
#include <wire/socketcand_codec.h>

#include <testing/can_frames.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace socketcand {
namespace {

using lorvik_testing::DataFrame;

// Renders the id, 'x' or 's' for extended or standard, and the first length data bytes as one
// string, so a failing comparison prints both frames.
std::string Describe(const CANFrame& f) {
  std::string text = std::to_string(f.id) + (f.extended ? "x" : "s") + "[";
  for (int i = 0; i < f.length; ++i) {
    text += std::to_string(f.data[i]) + ",";
  }
  return text + "]";
}

struct FrameCase {
  const char* wire;
  Verb verb;
  CANFrame frame;
};

TEST(CodecTest, SendAndFrameMessagesDecodeAsTheirWritersMeantThem) {
  // The DLC is read as decimal while the bytes are one or two hex digits in either case. Runs of
  // spaces, including the double space before '>', add no tokens.
  const FrameCase cases[] = {
      // python-can 4.1: unpadded lower-case bytes, DLC in hex (same as decimal up to 8)
      {"< send 123 3 1 f1 a >", Verb::kSend, DataFrame(0x123, false, {1, 0xF1, 0x0A})},
      {"< send 7 2 0 10 >", Verb::kSend, DataFrame(7, false, {0, 0x10})},
      {"< send 1AAAAAAA 0  >", Verb::kSend, DataFrame(0x1AAAAAAA, true, {})},
      {"< send 00000123 1 FF >", Verb::kSend, DataFrame(0x123, true, {0xFF})},
      // a 4..7-digit id cannot be standard: python-can 4.1 writes extended ids so
      {"< send 12345 1 1 >", Verb::kSend, DataFrame(0x12345, true, {1})},
      // raw mode: bytes together; zero-length with two spaces; spaced (bcm)
      {"< frame 123 23.424242 11223344 >", Verb::kFrame,
       DataFrame(0x123, false, {0x11, 0x22, 0x33, 0x44})},
      {"< frame 7FF 1.000000  >", Verb::kFrame, DataFrame(0x7FF, false, {})},
      {"< frame 123 1.5 11 22 33  >", Verb::kFrame, DataFrame(0x123, false, {0x11, 0x22, 0x33})},
      {"< frame 1FFFFFFF 0.000001 0102030405060708 >", Verb::kFrame,
       DataFrame(0x1FFFFFFF, true, {1, 2, 3, 4, 5, 6, 7, 8})},
      // an older daemon ORs the extended flag into the id
      {"< frame 80000123 1.000000 AA >", Verb::kFrame, DataFrame(0x123, true, {0xAA})},
  };
  // Each wire string must give the expected verb, id, extended flag and data bytes.
  for (const FrameCase& c : cases) {
    const Message m = Decode(c.wire);
    EXPECT_EQ(m.verb, c.verb) << c.wire;
    EXPECT_EQ(Describe(m.frame), Describe(c.frame)) << c.wire;
  }
}

TEST(CodecTest, MalformedAndUnknownMessagesAreTold) {
  // Each string fails a specific check, such as a byte count that differs from the DLC, too many
  // digits, an id beyond 29 bits, a sign, an odd or over-long packed token, a bad bus name, a
  // wrong argument count, no tokens, missing brackets, or more than kMaxTokens tokens.
  const char* malformed[] = {
      "< send 123 2 1 >",            // fewer bytes than the DLC
      "< send 123 1 1 2 >",          // more bytes than the DLC
      "< send 123 9 1 2 3 4 5 6 7 8 9 >",  // DLC above 8
      "< send 123 1 100 >",          // a byte of three digits
      "< send 123 1 zz >",           // not hex
      "< send 123456789 0 >",        // id of nine digits
      "< send 3FFFFFFF 0 >",         // beyond 29 bits
      "< send -12 0 >",
      "< send >",
      "< frame 123 1.000000 112 >",  // odd hex length
      "< frame 123 1.000000 112233445566778899 >",
      "< frame 123 x 11 >",
      "< frame 123 1.1234567 11 >",  // seven microsecond digits
      "< open >",
      "< open a_bus_name_longer_than_16 >",
      "< open can<0 >",
      "< rawmode now >",
      "< can0 B 1000000 >",
      "< subscribe 0 123 >",
      "< filter 0 0 123 2 FF >",
      "< >",
      "no brackets",
      "< 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 >",
  };
  for (const char* wire : malformed) {
    EXPECT_EQ(Decode(wire).verb, Verb::kMalformed) << wire;
  }
  // These words match no table entry and have no "B" or "C" second token, so they are unknown
  // rather than malformed.
  EXPECT_EQ(Decode("< sendpdu 1122 >").verb, Verb::kUnknown);
  EXPECT_EQ(Decode("< update 123 0 >").verb, Verb::kUnknown);
}

TEST(CodecTest, ControlMessagesDecode) {
  EXPECT_EQ(Decode("< hi >").verb, Verb::kHi);
  EXPECT_EQ(Decode("< ok >").verb, Verb::kOk);
  // Without spaces, the body "rawmode" still splits into one token.
  EXPECT_EQ(Decode("<rawmode>").verb, Verb::kRawMode);
  EXPECT_EQ(Decode("< echo >").verb, Verb::kEcho);

  const Message open = Decode("< open vcan0 >");
  EXPECT_EQ(open.verb, Verb::kOpen);
  EXPECT_EQ(open.bus, "vcan0");

  const Message error = Decode("< error could not open bus >");
  EXPECT_EQ(error.verb, Verb::kError);
  // Only the outer spaces of the error text are trimmed; the spaces between its words are kept.
  EXPECT_EQ(error.text, "could not open bus");

  // Ten tokens are needed. Of them, only the bus name and the bitrate are kept.
  const Message timing = Decode("< can1 B 500000 875 0 0 0 0 1 0 >");
  EXPECT_EQ(timing.verb, Verb::kBitTiming);
  EXPECT_EQ(timing.bus, "can1");
  EXPECT_EQ(timing.bitrate, 500000u);
  EXPECT_EQ(Decode("< can0 C 0 0 0 >").verb, Verb::kControlModes);

  // Seconds and microseconds come as separate decimal tokens. 0x1AAAAAAA exceeds 11 bits, so the
  // frame is extended.
  const Message sub = Decode("< subscribe 1 500000 1AAAAAAA >");
  EXPECT_EQ(sub.verb, Verb::kSubscribe);
  EXPECT_EQ(sub.time.sec, 1u);
  EXPECT_EQ(sub.time.usec, 500000u);
  EXPECT_EQ(Describe(sub.frame), Describe(DataFrame(0x1AAAAAAA, true, {})));

  // The mask bytes go to mask, and the frame length equals the DLC.
  const Message filter = Decode("< filter 0 0 123 2 FF 0F >");
  EXPECT_EQ(filter.verb, Verb::kFilter);
  EXPECT_EQ(filter.frame.length, 2);
  EXPECT_EQ(filter.mask[0], 0xFF);
  EXPECT_EQ(filter.mask[1], 0x0F);

  const Message stat = Decode("< stat 1 2 3 4 >");
  EXPECT_EQ(stat.verb, Verb::kStat);
  EXPECT_EQ(stat.stats.txPackets, 4u);
}

TEST(CodecTest, EncodingsAreByteExactAndDecodeBack) {
  const CANFrame standard = DataFrame(0x12, false, {0x11, 0x2, 0xA0});
  const CANFrame extended = DataFrame(0x1AB, true, {});
  // 4242 microseconds is written as ".004242".
  const Timestamp time{23, 4242};

  EXPECT_EQ(EncodeHi(), "< hi >");
  EXPECT_EQ(EncodeOk(), "< ok >");
  EXPECT_EQ(EncodeError("could not open bus"), "< error could not open bus >");
  EXPECT_EQ(EncodeOpen("can0"), "< open can0 >");
  EXPECT_EQ(EncodeBitTiming("can0", 1000000), "< can0 B 1000000 0 0 0 0 0 0 0 >");
  // The standard id 0x12 is padded to three digits, and the extended id 0x1AB is padded to eight.
  EXPECT_EQ(EncodeSend(standard), "< send 012 3 11 02 A0 >");
  EXPECT_EQ(EncodeSend(extended), "< send 000001AB 0 >");
  EXPECT_EQ(EncodeRawFrame(standard, time), "< frame 012 23.004242 1102A0 >\n");
  // A frame with no bytes still has the head's trailing space, giving two spaces before '>'.
  EXPECT_EQ(EncodeRawFrame(extended, time), "< frame 000001AB 23.004242  >\n");
  EXPECT_EQ(EncodeBcmFrame(standard, time), "< frame 012 23.004242 11 02 A0  >\n");
  EXPECT_EQ(EncodeStat({1, 2, 3, 4}), "< stat 1 2 3 4 >\n");

  for (const CANFrame& frame : {standard, extended}) {
    EXPECT_EQ(Describe(Decode(EncodeSend(frame)).frame), Describe(frame));
    std::string raw = EncodeRawFrame(frame, time);
    // The trailing newline must go, because Decode requires the message to end with '>'.
    raw.pop_back();
    const Message back = Decode(raw);
    EXPECT_EQ(Describe(back.frame), Describe(frame));
    EXPECT_EQ(back.time.sec, 23u);
    // The six-digit fraction "004242" needs no scaling and reads back as 4242.
    EXPECT_EQ(back.time.usec, 4242u);
  }
}

TEST(CodecTest, ReaderCutsMessagesAcrossChunksAndDropsWhatLiesBetween) {
  MessageReader reader;
  std::vector<std::string> got;
  const auto drain = [&] {
    while (auto message = reader.Next()) {
      got.push_back(*message);
    }
  };
  // "junk", the newline and "x" lie outside any brackets and must be dropped.
  const std::string stream = "junk< open can0 >< rawmode >\n< send 1 0 >x<echo>";
  for (const char c : stream) {  // one byte at a time: every boundary
    reader.Feed(&c, 1);
    drain();
  }
  EXPECT_EQ(got, (std::vector<std::string>{"< open can0 >", "< rawmode >", "< send 1 0 >",
                                           "<echo>"}));

  got.clear();
  // Feeding the same stream in one chunk must give the same four messages.
  reader.Feed(stream.data(), stream.size());
  drain();
  EXPECT_EQ(got.size(), 4u);
}

TEST(CodecTest, ReaderSkipsOverlongMessagesAndStaysBounded) {
  MessageReader reader;
  const std::string flood(100000, 'A');
  reader.Feed("< send ", 7);
  // After "< send " there is no '>' and far more than kMaxMessage bytes, so the reader counts one
  // overlong message and starts skipping.
  reader.Feed(flood.data(), flood.size());
  EXPECT_FALSE(reader.Next());
  // Still skipping, so these bytes are dropped without being counted again.
  reader.Feed(flood.data(), flood.size());  // still inside the overlong message
  EXPECT_FALSE(reader.Next());
  // The '>' ends the skip, and the echo message after it is read.
  reader.Feed("> < echo >", 10);
  EXPECT_EQ(reader.Next(), "< echo >");
  EXPECT_EQ(reader.Overlong(), 1u);

  // This message is complete but longer than kMaxMessage, so it is counted and skipped as a whole,
  // and "<ok>" follows.
  const std::string complete = "<" + std::string(kMaxMessage, 'x') + "><ok>";
  reader.Feed(complete.data(), complete.size());
  EXPECT_EQ(reader.Next(), "<ok>");
  EXPECT_EQ(reader.Overlong(), 2u);

  // With no '<' at all, the whole buffer is erased, so nothing is kept.
  reader.Feed(flood.data(), flood.size());  // no "<" at all: dropped
  EXPECT_FALSE(reader.Next());
}

}  // namespace
}  // namespace socketcand
