// Texts of the manager's files: UTF-8, or GBK in files written by an
// installation on Windows in the Chinese code page.
#pragma once

#include <string>

namespace name_share {

bool IsUtf8(const std::string& bytes);
// GBK text as UTF-8 (bytes that are not GBK become U+FFFD).
std::string GbkToUtf8(const std::string& bytes);
// Whether the whole file is UTF-8 text (a missing file counts as UTF-8).
bool FileIsUtf8(const std::string& path);

// The first `count` characters of UTF-8 text (a byte that is not part of a
// UTF-8 character counts as one); never a part of a character.
std::string FirstChars(const std::string& text, std::size_t count);

}  // namespace name_share
