// The registry keys the registry kill sweep writes for port `i`, shaped as
// the instance keys of an install: the key path and its three values.
#pragma once

#include <cstdio>
#include <string>

#include "win32/win32.h"

inline std::string PortKeyPath(int i) {
  char path[96];
  std::snprintf(path, sizeof path, "SYSTEM\\CurrentControlSet\\Enum\\Vidurir\\qelvcan\\%04d", i);
  return path;
}

struct PortKeyValues {
  explicit PortKeyValues(int i)
      : port_name("COM" + std::to_string(i + 5)),
        index(static_cast<DWORD>(i)),
        friendly_name("Lorvik virtual serial port (COM" + std::to_string(i + 5) + ")") {}
  std::string port_name;
  DWORD index;
  std::string friendly_name;
};
