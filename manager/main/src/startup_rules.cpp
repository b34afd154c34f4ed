// Small rules of the start-up.
#include "main/startup_rules.h"

namespace name_main {

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  // Empty or all-blank text gives an empty string; otherwise the span from the first to the last
  // non-blank character is kept, so "  a b\n" gives "a b".
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string MachineFolderProblemText(const win32::MachineFolderProblem& problem) {
  // A full disk gets a fixed explanation; every other kind shows the problem's own reason text.
  return "the machine folder " + problem.dir.string() + " cannot be used: " +
         (problem.kind == win32::MachineFolderProblem::Kind::kDiskFull
              ? std::string("its disk is full (no space left on device)")
              : problem.reason);
}

}  // namespace name_main
