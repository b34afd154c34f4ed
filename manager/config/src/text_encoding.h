// Texts of configuration files: UTF-8, or GBK in files written by an
// installation on Windows in the Chinese code page.
#pragma once

#include <string>

namespace name_config {

bool IsUtf8(const std::string& bytes);
// GBK text as UTF-8 (bytes that are not GBK become U+FFFD).
std::string GbkToUtf8(const std::string& bytes);
// Whether the whole file is UTF-8 text (a missing file counts as UTF-8).
bool FileIsUtf8(const std::string& path);

}  // namespace name_config
