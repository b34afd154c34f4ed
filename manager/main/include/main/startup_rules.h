// Small rules of the start-up: the default configuration's path, and what
// is said when the machine folder cannot be used.
#pragma once

#include <win32/machine_dir.h>

#include <string>

namespace name_main {

// `text` without white space at either end.
std::string Trimmed(const std::string& text);

// "the machine folder <dir> cannot be used: <why>".
std::string MachineFolderProblemText(const win32::MachineFolderProblem& problem);

}  // namespace name_main
