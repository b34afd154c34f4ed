// Where the registry reports what it did to the machine's files on its
// own (a hive file that could not be read and was moved aside). By
// default the lines go to standard error; the machine server sends them to
// its log.
#pragma once

#include <string>

namespace win32 {

using RegistryLog = void (*)(const std::string& line);

void SetRegistryLog(RegistryLog log);

}  // namespace win32
