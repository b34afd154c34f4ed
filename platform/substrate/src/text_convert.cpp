// UTF-16 / UTF-8 conversion and case folding for object names.
#include "text_convert.h"

#include <algorithm>
#include <functional>

namespace substrate {

// Converts between UTF-16 and UTF-8 by hand: ToUtf8 joins a high and a following low surrogate
// into one code point before choosing a 1- to 4-byte encoding, and ToUtf16 reads a lead byte's
// length, gathers continuation bytes and splits code points above 0xFFFF back into surrogates.
// Example: U+1F600 arrives as 0xD83D 0xDE00, is joined to 0x1F600 and written as the four bytes F0
// 9F 98 80. Case folding lowers ASCII letters only, and FoldedKey hashes the folded text so names
// that compare equal hash equal.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    int extra = 0;
    if (b >= 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      extra = 1;
    }
    ++i;
    // Stops at the end of the text, so a cut-off sequence yields the bits gathered so far.
    for (; extra > 0 && i < text.size(); --extra, ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::u16string_view View(PCUNICODE_STRING string) {
  if (string == nullptr || string->Buffer == nullptr) {
    return {};
  }
  // Length counts bytes, so it is halved into characters; a null string or buffer gives an empty
  // view.
  return {string->Buffer, static_cast<size_t>(string->Length / sizeof(WCHAR))};
}

std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = FoldChar(c);
  }
  return out;
}

bool SameFolded(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return FoldChar(x) == FoldChar(y); });
}

std::size_t FoldedKey(std::string_view text) { return std::hash<std::string>{}(FoldCase(text)); }

}  // namespace substrate
