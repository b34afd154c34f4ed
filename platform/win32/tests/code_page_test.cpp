// Code page conversions: UTF-8 and GBK through UTF-16.
#include <gtest/gtest.h>

#include <string>

#include "win32/win32.h"

namespace {

// Converts in two passes. The size query, with a null buffer and size 0, gives the UTF-16 count,
// and the second call fills exactly that. A failed query gives 0 and so an empty string.
std::u16string ToWide(UINT code_page, DWORD flags, const std::string& text) {
  const INT needed = MultiByteToWideChar(code_page, flags, text.data(),
                                         static_cast<INT>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  EXPECT_EQ(MultiByteToWideChar(code_page, flags, text.data(), static_cast<INT>(text.size()),
                                wide.data(), needed),
            needed);
  return wide;
}

// The same two passes in the other direction, with no default character; the second call's result
// is not checked.
std::string FromWide(UINT code_page, const std::u16string& wide) {
  const INT needed = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<INT>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<INT>(wide.size()), text.data(), needed,
                      nullptr, nullptr);
  return text;
}

TEST(CodePage, GbkAndUtf8MeetInUtf16) {
  const std::string gbk = "\xB1\xBE\xBB\xFA\xB6\xCB\xBF\xDA";  // 本机端口 in GBK
  EXPECT_EQ(ToWide(CP_GBK, MB_ERR_INVALID_CHARS, gbk), u"本机端口");
  // Decoding GBK bytes through CP_ACP relies on the ANSI code page being GBK, which the last line
  // of this test checks.
  EXPECT_EQ(FromWide(CP_UTF8, ToWide(CP_ACP, 0, gbk)), "本机端口");
  EXPECT_EQ(FromWide(CP_GBK, u"本机端口"), gbk);
  EXPECT_EQ(FromWide(CP_GBK, u"a\u0e01"), "a?");  // Thai: not in GBK
  EXPECT_EQ(GetACP(), CP_GBK);
}

TEST(CodePage, InvalidTextFailsOrIsReplaced) {
  const std::string gbk = "\xB1\xBE";
  // Under the strict flag, these bytes are not valid UTF-8, so the size query fails.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, gbk.data(), 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  // Without the flag, each invalid byte becomes U+FFFD: the two bytes after "a" give two
  // replacements.
  EXPECT_EQ(ToWide(CP_UTF8, 0, "a" + gbk), u"a\uFFFD\uFFFD");
  // A cut sequence under the strict flag makes the size query return 0, so ToWide yields an empty
  // string.
  EXPECT_EQ(ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, "\xE4\xB8"), u"");  // cut character
  WCHAR small[1];
  // A one-element buffer for two characters fails as a whole and does not return a partial count.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, small, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", 2, nullptr, 0), 0);
  // A length of -1 means the text is NUL-terminated, and the terminator is counted: "ab" needs 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
}

}  // namespace
