// Internal: splitting a Windows command line into arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// Blanks separate arguments; double quotes group blanks into one argument;
// 2n backslashes before a quote give n backslashes (the quote then groups),
// 2n+1 give n backslashes and a literal quote; inside quotes, "" gives a
// literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace win32
