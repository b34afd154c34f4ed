// Conversions between the kernel's UTF-16 strings and the UTF-8 text the
// rest of the substrate keys its tables with, and case folding for names.
#pragma once

#include <string>
#include <string_view>

#include "substrate/kernel_types.h"

namespace substrate {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);
std::u16string_view View(PCUNICODE_STRING string);
// Object names compare without regard to ASCII case (and without the
// locale: names are looked up at every request).
inline char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string FoldCase(std::string_view text);
bool SameFolded(std::string_view a, std::string_view b);
// Equal for names that compare the same: a cheap first test in long lists.
std::size_t FoldedKey(std::string_view text);

}  // namespace substrate
