// Small rules of the start-up: the default configuration's path.
#pragma once

#include <string>

namespace name_main {

// `text` without white space at either end.
std::string Trimmed(const std::string& text);

}  // namespace name_main
