// Fuzz target: a candump log as the replay reads it, and the round trip of
// every frame it accepts: written again, the line parses to the same frame.
#include <traffic/candump_file.h>
#include <traffic/candump_line.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

bool SameFrame(const name_traffic::CandumpFrame& a, const name_traffic::CandumpFrame& b) {
  const unsigned length = a.frame.remote ? 0u : a.frame.length;
  return a.timeUs == b.timeUs && a.interface == b.interface && a.frame.id == b.frame.id &&
         a.frame.extended == b.frame.extended && a.frame.remote == b.frame.remote &&
         a.frame.length == b.frame.length && a.direction == b.direction &&
         std::memcmp(a.frame.data, b.frame.data, length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const auto log = name_traffic::ReadCandumpLog(in);
  for (const auto& frame : log.frames) {
    if (frame.frame.length > 8) std::abort();
    const auto again = name_traffic::ParseCandumpLine(name_traffic::FormatCandumpLine(frame));
    if (!again || !SameFrame(frame, *again)) std::abort();
  }
  return 0;
}
