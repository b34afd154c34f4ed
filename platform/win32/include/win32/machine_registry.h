// The machine's registry (HKEY_LOCAL_MACHINE) as a table of calls on key
// paths: the machine server implements it over its own registry (where the
// volatile keys live), and a program on the shared machine reaches it
// through the server. Paths are backslash-separated, relative to
// HKEY_LOCAL_MACHINE (empty: the root); every call returns an ERROR_* code.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

struct MachineRegistryCalls {
  // ERROR_SUCCESS when the key exists.
  LONG (*open_key)(const std::string& path);
  LONG (*create_key)(const std::string& path, bool make_volatile, DWORD* disposition);
  LONG (*delete_key)(const std::string& path, bool whole_tree);
  LONG (*enum_key)(const std::string& path, DWORD index, std::string* name);
  LONG (*set_value)(const std::string& path, const std::string& name, DWORD type,
                    std::string_view data);
  LONG (*query_value)(const std::string& path, const std::string& name, DWORD* type,
                      std::string* data);
  LONG (*enum_value)(const std::string& path, DWORD index, std::string* name, DWORD* type,
                     std::string* data);
  LONG (*delete_value)(const std::string& path, const std::string& name);
  // Returns when the changes so far are on the disk.
  LONG (*flush_key)(const std::string& path);
};
