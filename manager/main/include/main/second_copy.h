// What a second copy of the window program does while the first one runs:
// it hands its file over, or says why it ends, in the language the user
// chose (the saved one, else the locale's).
#pragma once

#include <string>

namespace name_share {
class IMessageBoxes;
}

namespace name_main {

// A refused machine folder is reported as an error. Otherwise `file` (when
// given) is handed to the running copy; without a file, or when the running
// copy does not take it, the box "already running" is shown. True when the
// file was handed over: the second copy then ends successfully.
bool ActAsSecondCopy(const std::string& file, name_share::IMessageBoxes& boxes);

}  // namespace name_main
