// Parsed profile files kept between reads: a file is read and parsed again
// only when its identity or version (device, inode, size, modification
// time) changed, so reading many keys of one file costs one parse. Writes
// replace the file (a new inode), which the next read notices; a file
// changed in the last 100 ms is parsed at every read, since a change in
// place within one tick of the file clock would keep its stamp.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "profile_text.h"

namespace win32 {

struct ParsedProfile {
  explicit ParsedProfile(const std::string& content) : text(content), index(text.Index()) {}
  ProfileText text;
  std::unordered_map<std::string, std::string> index;  // see ProfileText::Index
};

// The file's current content, parsed (empty for a missing or unreadable
// file, or a null name). Thread-safe.
std::shared_ptr<const ParsedProfile> LoadProfile(const char* file);

}  // namespace win32
