// Option negotiation: accepted options, offers and answers.
#include "serial/telnet_negotiation.h"

#include "serial/telnet_decoder.h"

namespace serial {
namespace {

using namespace telnet;

// Options the server turns on for itself when asked with DO; these are the four that Greeting
// offers.
bool WeOffer(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kEcho ||
         option == kComPortOption;
}

// Options the client may turn on with WILL; echo is absent, so the client may not echo.
bool TheyMay(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

std::string Reply(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

// Each option is marked asked before its WILL or DO goes out, so the client's agreeing answer gets
// no reply and offers cannot loop.
std::string TelnetNegotiation::Greeting() {
  std::string bytes;
  for (uint8_t option : {kBinary, kSuppressGoAhead, kEcho, kComPortOption}) {
    ours_[option] = State::kAsked;
    bytes += Reply(kWill, option);
  }
  for (uint8_t option : {kBinary, kSuppressGoAhead, kComPortOption}) {
    theirs_[option] = State::kAsked;
    bytes += Reply(kDo, option);
  }
  return bytes;
}

// DO and DONT concern our side, WILL and WONT the client's; a refused option is answered each time
// and its state is left alone.
std::string TelnetNegotiation::Receive(uint8_t verb, uint8_t option) {
  const bool about_ours = verb == kDo || verb == kDont;
  State& state = about_ours ? ours_[option] : theirs_[option];
  const bool wanted = verb == kDo || verb == kWill;
  const bool allowed = about_ours ? WeOffer(option) : TheyMay(option);
  const uint8_t yes = about_ours ? kWill : kDo;
  const uint8_t no = about_ours ? kWont : kDont;
  if (wanted) {
    if (!allowed) {
      return Reply(no, option);
    }
    const State before = state;
    state = State::kOn;
    // For an allowed request only off to on is answered, while asked to on closes our own offer;
    // for example, DONT 44 then DO 44 gives WONT 44 and then WILL 44.
    return before == State::kOff ? Reply(yes, option) : std::string();
  }
  const State before = state;
  state = State::kOff;
  // Only on to off is answered, so a repeated DONT gets nothing.
  return before == State::kOn ? Reply(no, option) : std::string();
}

bool TelnetNegotiation::ComPortActive() const {
  return ours_[kComPortOption] == State::kOn || theirs_[kComPortOption] == State::kOn;
}

void TelnetNegotiation::ComPortCommandSeen() { ours_[kComPortOption] = State::kOn; }

// True only on the first call that finds the option active; the flag stays set, so later calls
// return false.
bool TelnetNegotiation::TakeComPortStart() {
  if (com_port_started_ || !ComPortActive()) {
    return false;
  }
  com_port_started_ = true;
  return true;
}

}  // namespace serial
