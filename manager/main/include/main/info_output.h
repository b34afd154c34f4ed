// Where the lines of the information output go: the log list of the main
// window, or standard output in the headless mode.
#pragma once

#include <win32/types.h>

#include <ctime>
#include <string>

namespace name_main {

class IInfoOutput {
 public:
  virtual ~IInfoOutput() = default;
  // Appends `line` (already prefixed); `focus`: the output takes the
  // keyboard focus. Called on the user-interface thread.
  virtual void AddLine(const std::string& line, BOOL focus) = 0;
};

// The line AddInfoLine writes: with `time`, the local time of `now` as
// HH:MM:SS, one blank, then `text`; else `text` alone.
std::string InfoLine(const std::string& text, BOOL time, std::time_t now);

}  // namespace name_main
