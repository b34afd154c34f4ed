// --help and --version.
#include "common/command_info.h"

#include <cstdio>
#include <string_view>

#include "lorvik_version.h"

namespace lorvik {

bool AnswerInfoOption(int argc, char** argv, const char* name, const char* usage) {
  // Only a lone argument counts: "--help extra" or "-x --help" returns false, so the caller's own
  // parsing reads those lines instead.
  if (argc != 2) {
    return false;
  }
  const std::string_view arg = argv[1];
  if (arg == "--help") {
    std::fputs(usage, stdout);
    return true;
  }
  if (arg == "--version") {
    PrintVersion(name);
    return true;
  }
  return false;
}

void PrintVersion(const char* name) { std::printf("%s (Lorvik) %s\n", name, kVersion); }

}  // namespace lorvik
