// What the global object asks of the main window: its title and the
// recent-file list. The headless mode has neither.
#pragma once

#include <string>

namespace name_main {

class IMainWindowHooks {
 public:
  virtual ~IMainWindowHooks() = default;
  virtual void SetTitleText(const std::string& title) = 0;
  virtual void AddRecentFile(const std::string& path) = 0;
};

}  // namespace name_main
