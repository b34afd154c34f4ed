// The machine server's own lines (gateway users and refusals, the socketcand
// server, errors). A server started by a program has no terminal (its
// standard error is /dev/null), so unless a terminal shows its standard
// error the lines also go to lvmachine.log in the machine state folder,
// with the time; at kLogLimit bytes that file becomes lvmachine.log.1 (the
// one before is dropped) and a new one starts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace machine {

inline constexpr const char* kServerLogName = "lvmachine.log";
inline constexpr size_t kLogLimit = 1024 * 1024;

// Chooses where lines go, for the server of the machine in `dir`.
void OpenServerLog(const std::filesystem::path& dir);

// Writes "lvmachine: <line>" to standard error and, when chosen, the log
// file. Any thread.
void LogLine(const std::string& line);

}  // namespace machine
