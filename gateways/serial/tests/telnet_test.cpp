// The telnet decoder and the server's option negotiation.
#include <gtest/gtest.h>

#include <string>

#include "serial/telnet_decoder.h"
#include "serial/telnet_negotiation.h"

namespace serial {
namespace {

// Writes what the decoder found as text: d:<hex> for data, n:<verb>,<opt>,
// s:<opt>:<hex> for subnegotiations, c:<cmd>.
class Recorder : public TelnetDecoder::Sink {
 public:
  void Data(const uint8_t* bytes, size_t count) override { text += "d:" + Hex(bytes, count) + " "; }
  void Negotiation(uint8_t verb, uint8_t option) override {
    text += "n:" + std::to_string(verb) + "," + std::to_string(option) + " ";
  }
  void Subnegotiation(uint8_t option, const uint8_t* value, size_t count) override {
    text += "s:" + std::to_string(option) + ":" + Hex(value, count) + " ";
  }
  void Command(uint8_t command) override { text += "c:" + std::to_string(command) + " "; }

  static std::string Hex(const uint8_t* bytes, size_t count) {
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
      hex += pair;
    }
    return hex;
  }
  std::string text;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

struct DecodeCase {
  std::string input;
  std::string events;
  uint64_t malformed;
};

TEST(TelnetDecoder, DecodesDataCommandsAndSubnegotiationsAndSkipsMalformedParts) {
  const DecodeCase cases[] = {
      {"AB" + Bytes({255, 255}) + "C", "d:4142 d:FF d:43 ", 0},
      {Bytes({255, 253, 44, 255, 251, 3}), "n:253,44 n:251,3 ", 0},
      {Bytes({255, 250, 44, 1, 0, 0, 37, 128, 255, 240}), "s:44:0100002580 ", 0},
      {Bytes({255, 250, 44, 1, 255, 255, 255, 240}), "s:44:01FF ", 0},
      {Bytes({255, 241, 255, 243}), "c:241 c:243 ", 0},
      // Cut short by a command: dropped, the command still counts.
      {Bytes({255, 250, 44, 3, 255, 251, 44}) + "x", "n:251,44 d:78 ", 1},
      // An end without a start; a subnegotiation without an option, whose
      // end is then one more end without a start.
      {Bytes({255, 240, 255, 250, 255, 240}) + "y", "d:79 ", 3},
      // A value longer than the limit is dropped whole, the stream goes on.
      {Bytes({255, 250, 44, 0}) + std::string(300, 'v') + Bytes({255, 240}) + "z", "d:7A ", 1},
  };
  for (const DecodeCase& c : cases) {
    TelnetDecoder whole;
    Recorder all;
    whole.Feed(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(), all);
    EXPECT_EQ(all.text, c.events) << Recorder::Hex(reinterpret_cast<const uint8_t*>(c.input.data()),
                                                   std::min<size_t>(c.input.size(), 16));
    EXPECT_EQ(whole.Malformed(), c.malformed);
    // Byte by byte: the same commands, data in smaller runs.
    TelnetDecoder split;
    Recorder pieces;
    for (char byte : c.input) {
      split.Feed(reinterpret_cast<const uint8_t*>(&byte), 1, pieces);
    }
    EXPECT_EQ(split.Malformed(), c.malformed);
    EXPECT_EQ(pieces.text.find("s:") != std::string::npos, all.text.find("s:") != std::string::npos);
  }
}

TEST(TelnetNegotiation, AgreesToPySerialsRequestsAndRefusesOthersWithoutLoops) {
  TelnetNegotiation negotiation;
  EXPECT_EQ(negotiation.Greeting(), Bytes({255, 251, 0, 255, 251, 3, 255, 251, 1, 255, 251, 44,
                                          255, 253, 0, 255, 253, 3, 255, 253, 44}));
  EXPECT_FALSE(negotiation.ComPortActive());
  // pyserial's open: answers to our own offers need no reply.
  EXPECT_EQ(negotiation.Receive(253, 1), "");
  EXPECT_EQ(negotiation.Receive(251, 3), "");
  EXPECT_EQ(negotiation.Receive(253, 44), "");
  EXPECT_TRUE(negotiation.TakeComPortStart());
  EXPECT_FALSE(negotiation.TakeComPortStart());
  EXPECT_EQ(negotiation.Receive(253, 44), "");  // already on
  EXPECT_EQ(negotiation.Receive(253, 24), Bytes({255, 252, 24}));  // terminal type: refused
  EXPECT_EQ(negotiation.Receive(251, 1), Bytes({255, 254, 1}));    // the client may not echo
  EXPECT_EQ(negotiation.Receive(254, 44), Bytes({255, 252, 44}));  // on -> off is answered once
  EXPECT_EQ(negotiation.Receive(254, 44), "");
  EXPECT_EQ(negotiation.Receive(253, 44), Bytes({255, 251, 44}));  // off -> on again
}

// pyserial takes our WILL and DO COM-PORT-OPTION as the answers to its own
// requests when they arrive before it sends them, and then sends none: its
// first command shows the option is on, and the modem state starts then.
TEST(TelnetNegotiation, AClientsFirstComPortCommandStartsTheOptionWhenItNeverAnswered) {
  TelnetNegotiation negotiation;
  negotiation.Greeting();
  EXPECT_EQ(negotiation.Receive(253, 3), "");
  EXPECT_FALSE(negotiation.TakeComPortStart());
  negotiation.ComPortCommandSeen();
  EXPECT_TRUE(negotiation.ComPortActive());
  EXPECT_TRUE(negotiation.TakeComPortStart());
  negotiation.ComPortCommandSeen();
  EXPECT_FALSE(negotiation.TakeComPortStart());
  EXPECT_EQ(negotiation.Receive(253, 44), "");  // a late answer changes nothing
}

}  // namespace
}  // namespace serial
