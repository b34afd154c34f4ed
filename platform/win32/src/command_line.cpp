// Windows command-line splitting.
#include "command_line.h"

namespace win32 {

// `in_argument` is set by any non-blank character, quotes included, so "" alone yields one empty
// argument.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_argument) {
        args.push_back(std::move(current));
        current.clear();
        in_argument = false;
      }
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      // Measures the whole backslash run. Three backslashes before a quote give one backslash and
      // a literal quote. Four give two backslashes, and the quote then toggles grouping.
      std::size_t next = i;
      while (next < line.size() && line[next] == '\\') {
        ++next;
      }
      const std::size_t count = next - i;
      const bool before_quote = next < line.size() && line[next] == '"';
      current.append(before_quote ? count / 2 : count, '\\');
      if (before_quote && count % 2 == 1) {
        current += '"';  // an escaped quote
        i = next;
      } else {
        i = next - 1;  // a quote after them is handled as one
      }
      continue;
    }
    if (c == '"') {
      // Inside quotes, "" gives one literal quote and grouping stays on.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    current += c;
  }
  // An unclosed quote simply ends with the line, and its text becomes the last argument.
  if (in_argument) {
    args.push_back(std::move(current));
  }
  return args;
}

}  // namespace win32
