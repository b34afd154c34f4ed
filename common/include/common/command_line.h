// Command lines of the programs, read with getopt_long: --help and --version
// (the man pages list the same options) and each program's own options.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/parse_number.h"

namespace lorvik {

// One long option: its name, whether it takes a value, and what it does;
// `take` returns false when it refuses the value (which is then named as
// wrong). Options without a value get an empty string.
struct CommandOption {
  const char* name;
  bool takesValue;
  std::function<bool(const std::string& value)> take;
};

// A taker of a number from low to high into `into` (the whole value a
// number, else refused).
template <typename T>
std::function<bool(const std::string&)> NumberInto(T& into, T low, T high) {
  return [&into, low, high](const std::string& value) {
    const std::optional<T> number = ParseNumber(value, low, high);
    if (number) into = *number;
    return number.has_value();
  };
}

// Reads argv: answers --help (usage on standard output) and --version, and
// gives each option to its taker ("--name value" or "--name=value").
// Arguments that are not options go, in order, to `arguments`; without it
// they are refused. Returns the status the command ends with at once: 0
// after --help or --version; 2 after an unknown option, a missing or
// refused value or a refused argument, with a line saying which and the
// usage on standard error. Nothing when the command goes on. argv is left
// as it was given.
std::optional<int> ReadCommandLine(int argc, char** argv, const char* name, const char* usage,
                                   const std::vector<CommandOption>& options = {},
                                   std::vector<std::string>* arguments = nullptr);

}  // namespace lorvik
