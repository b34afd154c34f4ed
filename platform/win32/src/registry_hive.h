// One registry hive: its in-memory tree and its file in the machine state
// folder. The caller serialises all use of a hive within the process (the
// registry's mutex); across processes, Modify holds an exclusive file lock
// on the hive from its reload to its write, so no process loses another's
// change, and Refresh picks up what other processes wrote.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "registry_tree.h"

namespace win32 {

class RegistryHive {
 public:
  explicit RegistryHive(std::string file_name) : file_name_(std::move(file_name)) {}

  // Reloads the tree when the file changed since it was read (volatile keys
  // are kept), and returns it.
  RegistryKey& Refresh();

  // Reloads, runs `change` on the tree, and when it succeeded and touched
  // non-volatile keys writes the file. Returns the change's code, or
  // ERROR_ACCESS_DENIED when the file cannot be locked or written (the
  // change is then dropped from the tree at the next access).
  LONG Modify(const std::function<LONG(RegistryKey&)>& change);

  // Drops the tree, volatile keys included (as a new process would start).
  void Forget();

 private:
  // Identity and version of the file a tree came from.
  struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    std::timespec modified;
  };
  static std::optional<Stamp> ReadStamp(const std::filesystem::path& path);
  static bool SameStamp(const std::optional<Stamp>& a, const std::optional<Stamp>& b);
  void Reload(const std::filesystem::path& path, std::string text);

  const std::string file_name_;
  bool loaded_ = false;
  std::filesystem::path path_;  // file the tree was loaded from
  std::optional<Stamp> stamp_;  // its stamp then; empty when it did not exist
  std::string text_;            // its content then, as read or last written
  RegistryKey root_;
};

}  // namespace win32
