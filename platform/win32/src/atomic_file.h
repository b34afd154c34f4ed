// Whole-file reads, and writes that replace a file atomically (a temporary
// file in the same folder renamed over the old one), so that a reader never
// sees half a file and a process that dies mid-write leaves the old one.
// There is no fsync: a rename that replaces a file is what makes the write
// visible, and syncing each registry change cost milliseconds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace win32 {

// The file's bytes; empty when it is missing or cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// False when the file could not be written; the old file is then unchanged.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& content);

}  // namespace win32
