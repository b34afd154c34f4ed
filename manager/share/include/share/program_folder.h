// The program folder and the start of the program with the user's session.
#pragma once

#include <win32/types.h>

#include <string>

namespace name_share {

// The full path of the running program cut after its last path separator,
// the separator kept ("/opt/lorvik/bin/").
std::string GetProgramFolder();

// Under HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion\Run",
// the value named like the program's file name: set to the program's full
// path (REG_SZ) when `run` is not 0, deleted when it is 0. When the key
// cannot be opened nothing changes and nothing is reported.
void SetRunAtStartup(BOOL run);

}  // namespace name_share
