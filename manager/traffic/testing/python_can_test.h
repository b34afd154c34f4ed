// Running python-can (Debian's python3-can) on a log file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace name_traffic::test {

// The output of python_can_log.py with mode and file; nullopt when it failed.
inline std::optional<std::string> RunPythonCan(const std::string& mode, const std::string& file) {
  const std::string command = "/usr/bin/python3 " LORVIK_PYTHON_CAN_LOG " " + mode + " '" + file + "'";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

}  // namespace name_traffic::test
