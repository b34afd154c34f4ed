// The text of one line of the information output.
#include "main/info_output.h"

namespace name_main {

std::string InfoLine(const std::string& text, BOOL time, std::time_t now) {
  if (!time) return text;
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  return std::string(stamp) + " " + text;
}

}  // namespace name_main
