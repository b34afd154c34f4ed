// Reading command lines with getopt_long.
#include "common/command_line.h"

#include <getopt.h>

#include <cstdio>

#include "common/command_info.h"

namespace lorvik {
namespace {

constexpr int kHelp = 1;
constexpr int kVersion = 2;
constexpr int kFirstOwn = 16;

std::optional<int> Refuse(const char* name, const char* usage, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", name, why.c_str());
  std::fputs(usage, stderr);
  return 2;
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv, const char* name, const char* usage,
                                   const std::vector<CommandOption>& options,
                                   std::vector<std::string>* arguments) {
  std::vector<option> table{{"help", no_argument, nullptr, kHelp},
                            {"version", no_argument, nullptr, kVersion}};
  for (size_t i = 0; i < options.size(); ++i) {
    table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument,
                     nullptr, kFirstOwn + static_cast<int>(i)});
  }
  table.push_back({nullptr, 0, nullptr, 0});
  // getopt_long works on a copy, so argv keeps its order (a program may
  // start itself again with it). Without `arguments`, "+" stops at the
  // first argument that is not an option; with it, such arguments are
  // moved behind the options. ":" tells a missing value from an unknown
  // option.
  opterr = 0;
  optind = 0;
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  const char* const shortOptions = arguments ? ":" : "+:";
  int found = 0;
  while ((found = getopt_long(argc, args.data(), shortOptions, table.data(), nullptr)) != -1) {
    const std::string given = args[optind - 1] ? args[optind - 1] : "";
    if (found == kHelp) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (found == kVersion) {
      PrintVersion(name);
      return 0;
    }
    if (found == ':') return Refuse(name, usage, "option " + given + " needs a value");
    if (found == '?') return Refuse(name, usage, "unknown option " + given);
    const CommandOption& own = options[static_cast<size_t>(found - kFirstOwn)];
    const std::string value = optarg ? optarg : "";
    if (!own.take(value)) {
      return Refuse(name, usage, "--" + std::string(own.name) + " does not take \"" + value + "\"");
    }
  }
  if (!arguments && optind < argc) {
    return Refuse(name, usage, std::string("unexpected argument ") + args[optind]);
  }
  if (arguments) arguments->assign(args.begin() + optind, args.begin() + argc);
  return std::nullopt;
}

}  // namespace lorvik
