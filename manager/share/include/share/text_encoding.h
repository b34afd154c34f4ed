// Texts of the manager's files: UTF-8, or GBK in files written by an
// installation on Windows in the Chinese code page.
#pragma once

#include <string>

namespace name_share {

bool IsUtf8(const std::string& bytes);
// GBK text as UTF-8 (bytes that are not GBK become U+FFFD).
std::string GbkToUtf8(const std::string& bytes);
// One value of a file as UTF-8: valid UTF-8 stays as it is, anything else
// is read as GBK. Each value decides for itself.
std::string ValueAsUtf8(const std::string& bytes);

// The first `count` characters of UTF-8 text (a byte that is not part of a
// UTF-8 character counts as one); never a part of a character.
std::string FirstChars(const std::string& text, std::size_t count);

}  // namespace name_share
