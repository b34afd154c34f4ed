// Time-stamped output of the show.
#include "show_log.h"

#include <chrono>
#include <cstdio>

namespace roadshow {
namespace {

// Set by StartLog. Until then it is the clock's zero point, so Line and SinceStart called earlier
// measure from that instead.
std::chrono::steady_clock::time_point start;

}  // namespace

void StartLog() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  start = std::chrono::steady_clock::now();
}

void Step(const std::string& title) { std::printf("\n== %s ==\n", title.c_str()); }

void Line(const std::string& text) {
  // A double millisecond duration keeps fractions: 12345678 ns becomes 12.345678, printed as
  // 12.346, right-aligned in ten columns.
  const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - start;
  std::printf("[+%10.3f ms] %s\n", since.count(), text.c_str());
}

std::string SinceStart(std::chrono::steady_clock::time_point moment) {
  const std::chrono::duration<double, std::milli> since = moment - start;
  char text[32];
  // The + flag always shows the sign, so a moment before the start prints as, for example, "-0.250
  // ms".
  std::snprintf(text, sizeof text, "%+.3f ms", since.count());
  return text;
}

void Require(bool ok, const std::string& failure) {
  if (!ok) {
    throw StepFailed(failure);
  }
}

std::string HexBytes(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (const char byte : bytes) {
    // digits holds two hex digits and the terminator. The unsigned char cast keeps a byte such as
    // 0xFF from sign-extending before it is printed.
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
    text += (text.empty() ? "" : " ") + std::string(digits);
  }
  return text;
}

std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  char escape[5];
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    // Quotes and backslashes are escaped as well, so a '"' byte prints as \x22 and cannot end the
    // quoted text early.
    if (value >= 0x20 && value < 0x7F && byte != '"' && byte != '\\') {
      text += byte;
    } else {
      // escape fits the four characters of "\xNN" plus the terminator.
      std::snprintf(escape, sizeof escape, "\\x%02X", value);
      text += escape;
    }
  }
  return text + "\"";
}

}  // namespace roadshow
