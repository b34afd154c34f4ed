// Command lines read with getopt_long: options with and without values,
// "--name=value", numbers that must be whole and in range, arguments that
// are not options, and the statuses of --help, --version and mistakes.
#include <common/command_line.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvik {
namespace {

// What one parse left behind; count starts at 7, so a case that never sets it shows 7.
struct Parsed {
  std::optional<int> status;
  long count = 7;
  bool flag = false;
  std::vector<std::string> rest;
};

// words is taken by value so that its strings give writable char pointers for argv.
Parsed Read(std::vector<std::string> words, bool withRest) {
  Parsed parsed;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // Copy of the pointer array, compared after the parse to show that ReadCommandLine neither
  // reorders nor replaces argv's entries.
  const std::vector<char*> given = argv;
  // count needs a value that NumberInto bounds to 1..100 (100 passes, 101 fails); flag takes no
  // value.
  const std::vector<CommandOption> options{
      {"count", true, NumberInto(parsed.count, 1L, 100L)},
      {"flag", false, [&parsed](const std::string&) { return parsed.flag = true; }}};
  // Without a rest vector any non-option word is a mistake, which is why the "extra" case expects
  // status 2.
  parsed.status = ReadCommandLine(static_cast<int>(argv.size()), argv.data(), "prog", "usage\n",
                                  options, withRest ? &parsed.rest : nullptr);
  EXPECT_EQ(argv, given) << "argv is left as it was given";
  return parsed;
}

TEST(CommandLine, OptionsValuesAndStatuses) {
  // status stays empty when the program should go on, is 0 after --help or --version and 2 for a
  // mistake; in every case with a status, count and flag keep their defaults.
  const struct {
    std::vector<std::string> words;
    bool withRest;
    std::optional<int> status;
    long count;
    bool flag;
    std::vector<std::string> rest;
  } cases[] = {
      {{"prog"}, false, std::nullopt, 7, false, {}},
      {{"prog", "--count", "12", "--flag"}, false, std::nullopt, 12, true, {}},
      {{"prog", "--count=100"}, false, std::nullopt, 100, false, {}},
      {{"prog", "--help"}, false, 0, 7, false, {}},
      {{"prog", "--version"}, false, 0, 7, false, {}},
      {{"prog", "--count"}, false, 2, 7, false, {}},
      {{"prog", "--count", "101"}, false, 2, 7, false, {}},
      {{"prog", "--count", "12x"}, false, 2, 7, false, {}},
      {{"prog", "--count", ""}, false, 2, 7, false, {}},
      {{"prog", "--bogus"}, false, 2, 7, false, {}},
      {{"prog", "extra"}, false, 2, 7, false, {}},
      {{"prog", "latency", "--count", "3", "more"}, true, std::nullopt, 3, false,
       {"latency", "more"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Parsed parsed = Read(c.words, c.withRest);
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_EQ(parsed.count, c.count);
    EXPECT_EQ(parsed.flag, c.flag);
    EXPECT_EQ(parsed.rest, c.rest);
  }
}

TEST(ParseNumber, WholeTextInRange) {
  EXPECT_EQ(ParseNumber(std::string_view("42"), 0, 100), 42);
  EXPECT_EQ(ParseNumber(std::string_view("0"), 0, 100), 0);
  EXPECT_EQ(ParseNumber(std::string_view("2.5"), 0.0, 10.0), 2.5);
  // Each is refused: empty, out of range, padded with spaces, hex notation, or too large to
  // convert.
  for (const char* text : {"", "-1", "101", " 4", "4 ", "0x10", "99999999999999999999"}) {
    EXPECT_FALSE(ParseNumber(std::string_view(text), 0, 100)) << text;
  }
}

}  // namespace
}  // namespace lorvik
