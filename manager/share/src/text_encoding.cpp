// UTF-8 checks and GBK conversion through the platform's code page calls.
#include "share/text_encoding.h"

#include <win32/code_page.h>

#include <string>

namespace name_share {

namespace {

// Uses the two-call pattern: the first call gets the size, the second fills the buffer. ok is
// false only when non-empty input fails to convert, which with MB_ERR_INVALID_CHARS means an
// invalid sequence. On failure the string is empty.
std::u16string ToWide(UINT codePage, DWORD flags, const std::string& bytes, bool& ok) {
  const INT size = static_cast<INT>(bytes.size());
  const INT needed = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  ok = needed > 0 || bytes.empty();
  std::u16string wide(static_cast<std::size_t>(needed > 0 ? needed : 0), u'\0');
  if (needed > 0) {
    MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), needed);
  }
  return wide;
}

}  // namespace

bool IsUtf8(const std::string& bytes) {
  bool ok = false;
  // Empty input counts as UTF-8.
  ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, ok);
  return ok;
}

std::string GbkToUtf8(const std::string& bytes) {
  bool ok = false;
  // The GBK decode is not checked. An empty result comes from empty input or from a failed
  // conversion.
  const std::u16string wide = ToWide(CP_GBK, 0, bytes, ok);
  const INT units = static_cast<INT>(wide.size());
  const INT needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), needed, nullptr, nullptr);
  }
  return text;
}

std::string ValueAsUtf8(const std::string& bytes) {
  // Bytes that are already valid UTF-8 pass unchanged; anything else is read as GBK.
  return IsUtf8(bytes) ? bytes : GbkToUtf8(bytes);
}

// Returns the prefix holding the first count characters, where a lead byte and its continuation
// bytes count as one character. A sequence cut short counts as one character and ends at the first
// byte that is not a continuation.
std::string FirstChars(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < count && at < text.size(); ++chars) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The expected length comes from the lead byte: 0xF0 and up gives 4, 0xE0 gives 3, 0xC0 gives
    // 2, and anything else gives 1, so a stray continuation byte counts alone.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t next = at + 1;
    while (next < at + length && next < text.size() &&
           (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
      ++next;
    }
    at = next;
  }
  return text.substr(0, at);
}

}  // namespace name_share
