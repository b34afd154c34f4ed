// The build stamp of the about box.
#include <cctype>
#include <cstdio>
#include <sstream>

#include "about/about_dlg.h"

namespace name_main {

namespace {

// True only when both have the same length and match letter by letter without regard to case: "Ja"
// against "Jan" is false.
bool SameIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

std::string BuildStamp(const std::string& date, const std::string& time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "dec"};
  std::istringstream fields(date);
  std::string month;
  int day = 0;
  int year = 0;
  // Extraction skips runs of blanks; a field that does not parse leaves day or year at 0.
  fields >> month >> day >> year;
  int number = 0;
  // The comparison ignores case, so "Dec" matches the table's "dec"; no match leaves month 0.
  for (int i = 0; i < 12; ++i) {
    if (SameIgnoringCase(month, kMonths[i])) number = i + 1;
  }
  char stamp[128];
  // E.g. "Jan  5 2027" and "08:00:01" give "Build 2027.1.5 08:00:01"; text past the 128-byte
  // buffer is cut off.
  std::snprintf(stamp, sizeof stamp, "Build %d.%d.%d %s", year, number, day, time.c_str());
  return stamp;
}

}  // namespace name_main
