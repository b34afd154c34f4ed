// Code page conversions through iconv, one character at a time so that
// invalid bytes can be replaced or reported.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "win32/code_page.h"
#include "win32/handle_table.h"
#include "win32/errors.h"

namespace win32 {

namespace {

// Maps a code page to the iconv encoding name. CP_ACP and CP_GBK both give GBK, which matches what
// GetACP reports. Any other code page gives null, and both converters turn that into
// ERROR_INVALID_PARAMETER.
const char* IconvName(UINT code_page) {
  switch (code_page) {
    case CP_UTF8:
      return "UTF-8";
    case CP_ACP:
    case CP_GBK:
      return "GBK";
    default:
      return nullptr;
  }
}

// Converts `in` from `from` to `to`; an invalid or incomplete sequence is
// skipped by one byte and gives `replacement` (none: the conversion fails).
std::optional<std::string> Convert(const char* from, const char* to, const std::string& in,
                                   std::size_t unit, const std::optional<std::string>& replacement) {
  // iconv_open takes the target encoding first. It signals failure with (iconv_t)-1, not null.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  std::string out;
  // Output goes through a 4096-byte buffer. Each pass appends whatever iconv wrote, so long inputs
  // take several passes.
  std::vector<char> buffer(4096);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* dst = buffer.data();
    std::size_t room = buffer.size();
    const std::size_t result = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
    // E2BIG only means the buffer filled, so the loop runs again on the rest. Any other error
    // leaves src at an invalid or incomplete sequence.
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) {
      continue;
    }
    if (!replacement) {
      iconv_close(cd);
      return std::nullopt;
    }
    out += *replacement;
    // Skips one unit, capped at what is left. For example, a UTF-16 source with a single stray
    // byte left skips just that byte, so `left` never wraps.
    src += std::min<std::size_t>(unit, left);
    left -= std::min<std::size_t>(unit, left);
  }
  iconv_close(cd);
  return out;
}

// `units` counts output elements: 6 bytes of UTF-16LE give 3 WCHARs. An out_size of 0 is a size
// query that writes nothing.
template <typename Unit>
INT CopyOut(const std::string& bytes, Unit* out, INT out_size) {
  const INT units = static_cast<INT>(bytes.size() / sizeof(Unit));
  if (out_size == 0) {
    return units;
  }
  if (out == nullptr || out_size < units) {
    return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  std::memcpy(out, bytes.data(), bytes.size());
  return units;
}

}  // namespace

}  // namespace win32

// Reports CP_GBK, the same encoding CP_ACP resolves to in IconvName.
UINT GetACP() { return CP_GBK; }

INT MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, INT size, LPWSTR wide,
                        INT wide_size) {
  const char* name = win32::IconvName(code_page);
  if (name == nullptr || text == nullptr || size < -1 || wide_size < 0) {
    return win32::Fail(ERROR_INVALID_PARAMETER, 0);
  }
  // With size -1 the terminating NUL is converted too, so the count includes it: "ab" gives 3.
  const std::string in(text, size == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(size));
  const std::string replacement("\xFD\xFF", 2);  // U+FFFD, little endian
  // With a unit of 1, each bad input byte is skipped alone and yields one U+FFFD. With
  // MB_ERR_INVALID_CHARS no replacement is passed, so the first bad byte fails the whole call.
  const auto out = win32::Convert(name, "UTF-16LE", in, 1,
                                  (flags & MB_ERR_INVALID_CHARS) != 0
                                      ? std::nullopt
                                      : std::optional<std::string>(replacement));
  if (!out) {
    return win32::Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  }
  return win32::CopyOut(*out, wide, wide_size);
}

INT WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR wide, INT wide_size, LPSTR text, INT size,
                        LPCSTR, BOOL*) {
  const char* name = win32::IconvName(code_page);
  if (name == nullptr || wide == nullptr || wide_size < -1 || size < 0) {
    return win32::Fail(ERROR_INVALID_PARAMETER, 0);
  }
  // With -1, units are counted through the terminating zero: L"hi" gives 3 units, that is 6 bytes.
  std::size_t units = static_cast<std::size_t>(wide_size);
  if (wide_size == -1) {
    units = 0;
    while (wide[units] != 0) {
      ++units;
    }
    ++units;
  }
  const std::string in(reinterpret_cast<const char*>(wide), units * sizeof(WCHAR));
  // Bad or unmappable UTF-16 is skipped two bytes at a time and becomes "?". A replacement is
  // always given, so Convert fails here only when iconv_open does. The default-char arguments are
  // ignored.
  const auto out = win32::Convert("UTF-16LE", name, in, sizeof(WCHAR), std::string("?"));
  if (!out) {
    return win32::Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  }
  return win32::CopyOut(*out, text, size);
}
