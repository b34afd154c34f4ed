// Fuzz target: profile file text as the private profile functions read and
// edit it. Every section and key the parser lists is found again, the text
// written parses to the same sections, and an edit reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profile_text.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  win32::ProfileText profile(text);
  const auto sections = profile.SectionNames();
  for (const std::string& section : sections) {
    for (const std::string& key : profile.KeyNames(section)) {
      Check(profile.Find(section, key).has_value());
    }
  }
  // What the text becomes when written is read the same way again.
  const std::string written = profile.Text();
  Check(win32::ProfileText(written).SectionNames() == sections);
  // An edit sets exactly what it says, and the result reads it back.
  profile.Set("Fuzz", "Key", "value");
  Check(profile.Find("fuzz", "key") == std::optional<std::string>("value"));
  profile.DeleteSection("Fuzz");
  Check(win32::ProfileText(profile.Text()).SectionNames().size() <= sections.size() + 1);
  return 0;
}
