// Pacing switch read from the environment (see pacing.h).
#include <orbalink/pacing.h>

#include <cstdlib>
#include <string_view>

namespace orbalink {

bool PacingEnabled() {
  const char* value = std::getenv("ORBALINK_PACING");
  if (value == nullptr) {
    return true;
  }
  const std::string_view text(value);
  return !(text == "0" || text == "off");
}

}  // namespace orbalink
