// The answers every command gives to --help and --version (the man pages
// list the same options).
#pragma once

#include <optional>

namespace lorvik {

// When the only argument is --help or --version, prints `usage` or the
// command's name with the package version on standard output and returns
// true: the command then ends with status 0.
bool AnswerInfoOption(int argc, char** argv, const char* name, const char* usage);

// For a command without arguments of its own: the status it ends with at
// once (0 after --help or --version; 2 after anything else, with `usage` on
// standard error), none when it was given no arguments.
std::optional<int> AnswerNoArguments(int argc, char** argv, const char* name, const char* usage);

}  // namespace lorvik
