// Whole-file reads, and writes that replace a file atomically (a temporary
// file in the same folder renamed over the old one), so that a reader never
// sees half a file and a process that dies mid-write leaves the old one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace win32 {

// Writes all of `content` to `fd` (again after a signal or a short write).
bool WriteAll(int fd, std::string_view content);

// The file's bytes; empty when it is missing or cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// False when the file could not be written; the old file is then unchanged.
// There is no fsync: a rename that replaces a file is what makes the write
// visible, and syncing each change of a small settings file costs
// milliseconds. A symbolic link is written through: the file it leads to
// is replaced and the link stays. The new file keeps the old one's mode
// and, where the process may, its owner (a new file gets mode 0644). A file
// with more than one hard link is rewritten in place instead, since a
// replacement would part it from its other names; its readers may then see
// a partial write.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& content);

// Replaces the file at `path` with a new one of mode 0600 holding `content`,
// for the files a program keeps for itself: whatever is at `path` (a
// symbolic link or a hard link included) is replaced, never written
// through. The content reaches the disk before the rename, and the rename
// before the function returns. False when it could not be done; `path` is
// then unchanged.
bool ReplaceFileDurably(const std::filesystem::path& path, const std::string& content);

}  // namespace win32
