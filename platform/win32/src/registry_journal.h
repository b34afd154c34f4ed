// The journal of a registry hive: the changes made since the hive file was
// last compacted, one line each (see registry_change.h), after a header
// line that names the hive generation it continues:
//
//   ; lorvik registry journal 7
//   =[SOFTWARE\Lorvik]"Name"="text"
//
// Each change is one write() of one line to the end of the file, so a
// process killed at any moment leaves whole lines behind (a torn last line
// is cut off before the next append). The file is opened without following
// a symbolic link.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win32 {

class RegistryJournal {
 public:
  RegistryJournal() = default;
  RegistryJournal(const RegistryJournal&) = delete;
  RegistryJournal& operator=(const RegistryJournal&) = delete;
  ~RegistryJournal() { Close(); }

  // Writes a new, empty journal of `generation` at `path` in place of
  // whatever is there.
  static bool Create(const std::filesystem::path& path, unsigned long long generation);

  // Opens the journal at `path`; false when there is none or it cannot be
  // opened. Reading starts after the header, or at the first line when the
  // header does not parse (that line is then read as a change).
  bool Open(const std::filesystem::path& path);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  // The generation its header names; empty when the header does not parse.
  std::optional<unsigned long long> generation() const { return generation_; }
  // True when `path` names the file open (or, with none open, nothing).
  bool IsAt(const std::filesystem::path& path) const;
  // Bytes of the file read so far.
  off_t offset() const { return offset_; }
  // The file's size now.
  off_t size() const;
  // The file's last change.
  std::timespec modified() const;
  // True when the file is shorter than what was read of it: someone cut it.
  bool Shrunk() const { return is_open() && size() < offset_; }

  // Hands each whole line written after those read so far to `line`.
  void ReadNew(const std::function<void(std::string_view line)>& line);
  // Appends one record (a line with its end); the caller holds the hive's
  // lock and has read every line before. A torn line at the end is cut off
  // first. On failure errno says why.
  bool Append(std::string_view record);
  // Waits for what was appended to reach the disk.
  bool Sync();

 private:
  int fd_ = -1;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  std::optional<unsigned long long> generation_;
  off_t offset_ = 0;
  bool unsynced_ = false;  // appended to since the last Sync
};

}  // namespace win32
