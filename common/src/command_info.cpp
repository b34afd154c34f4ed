// --help and --version.
#include "common/command_info.h"

#include <cstdio>
#include <string_view>

#include "lorvik_version.h"

namespace lorvik {

bool AnswerInfoOption(int argc, char** argv, const char* name, const char* usage) {
  if (argc != 2) {
    return false;
  }
  const std::string_view arg = argv[1];
  if (arg == "--help") {
    std::fputs(usage, stdout);
    return true;
  }
  if (arg == "--version") {
    std::printf("%s (Lorvik) %s\n", name, kVersion);
    return true;
  }
  return false;
}

std::optional<int> AnswerNoArguments(int argc, char** argv, const char* name, const char* usage) {
  if (AnswerInfoOption(argc, argv, name, usage)) {
    return 0;
  }
  if (argc > 1) {
    std::fputs(usage, stderr);
    return 2;
  }
  return std::nullopt;
}

}  // namespace lorvik
