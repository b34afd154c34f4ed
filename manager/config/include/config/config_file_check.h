// Whether a file can be a ".lorvk" configuration, before it is opened: a
// file of another kind (a candump log, any other data) would open as an
// empty configuration and be overwritten by its first save.
#pragma once

#include <string>

namespace name_config {

// True for text holding at least one of the sections "[NetCfg]",
// "[DevConfig]", "[ComCfg]" (names in any case, blanks around them
// allowed), and for text of blanks only (a new configuration that was
// never filled in is saved so).
bool IsConfigurationText(const std::string& text);

// IsConfigurationText of the file's content; true for a file that does not
// exist (it is made on the first save). False for anything but a regular
// file, and for a file that cannot be read.
bool IsConfigurationFile(const std::string& path);

}  // namespace name_config
